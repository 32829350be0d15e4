// The one path a picture takes through a run, for the one-picture form and for each picture of
// the many-picture form alike: its source (pictures::PictureSource: rows decoded as the module
// asks for them where the format allows, or the picture decoded whole and handed out in rows)
// -> the host, which reads and writes the rows through this stream -> the sink (a writer that
// takes the rows as the module is done with them: row by row for PNG and JPEG, which compress
// on other threads, gathered and written whole for BMP and TGA) -> a file beside the output,
// renamed over it once the picture is whole. Only the rows under way are held, and their
// buffers are reused. With protected transparency the module is handed the colour planes and
// the alpha waits beside them. The module is still called from one thread, one call at a
// time: decoding and handing over happen in the host's own steps.
#pragma once

#include <stdint.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "file_access.h"
#include "filter_host.h"
#include "picture_codec.h"
#include "picture_source.h"

namespace cli {

// The bytes of rows that pictures waiting for the module may decode ahead, shared by the
// pictures of a batch: they overlap their decoding with the run under way, and the memory that
// takes stays bounded however many wait.
class AheadBudget {
public:
    // `bytes` to begin with, raised by atLeast up to `ceiling` at most.
    explicit AheadBudget(size_t bytes, size_t ceiling = 0)
        : free_(bytes), total_(bytes), ceiling_(std::max(bytes, ceiling)) {}
    // Raises the budget to `bytes` (within the ceiling) if it is smaller; it never shrinks.
    void atLeast(size_t bytes);
    // Takes `bytes` if they are free now.
    bool tryTake(size_t bytes);
    // Waits until `bytes` are free, or `giveUp` says not to wait (then false).
    bool take(size_t bytes, const std::function<bool()>& giveUp);
    void give(size_t bytes);
    // Wakes every waiter to look at its `giveUp` again.
    void wake();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    size_t free_, total_;
    const size_t ceiling_;
};

class PictureFlow : public host::RowStream {
public:
    PictureFlow() = default;
    ~PictureFlow() override;
    PictureFlow(const PictureFlow&) = delete;
    PictureFlow& operator=(const PictureFlow&) = delete;

    // Reads the file's structure. False with the reason, naming the file, when the picture is
    // refused (damaged, not a picture, sides over pictures::kMaxSide).
    bool open(const std::string& input, std::string* error);
    int32_t width() const { return source_->width(); }
    int32_t height() const { return source_->height(); }
    int32_t planes() const { return source_->planes(); }
    const pictures::PictureInfo& info() const { return source_->info(); }

    // The planes the module is handed, the first `planes` of each pixel (all of them unless
    // the host keeps the alpha); before the first row.
    void handPlanes(int32_t planes) { handed_ = planes; }
    int32_t handedPlanes() const { return handed_ ? handed_ : planes(); }
    // The bytes the whole picture's rows take while they are held, once handPlanes and
    // watchForChanges have said what is held.
    size_t pictureBytesHeld() const { return rowBytesHeld() * size_t(height()); }

    // From now on each row as read is kept until it is written, to tell whether the module
    // changed any (changedAny).
    void watchForChanges() { watching_ = true; }
    bool changedAny() const { return changed_; }

    // Begins the output in `format`: the file beside it and the writer. False with the reason.
    bool startOutput(const std::string& output, pictures::Format format, std::string* error);

    // From now on rows are decoded on a thread of their own, ahead of the module: a window of
    // rows while the module runs over the picture, and before that (until enterTurn) as many
    // as `budget` allows. Null: the module's turn is now. Without it rows are decoded as the
    // host asks for them.
    // With a budget, the rows the module is done with are also written on a thread of their own,
    // so that the module's turn does not wait for the writer.
    void decodeAhead(AheadBudget* budget);
    // Waits until the rows above `rows` are decoded ahead, the budget has no room for the next
    // one, or decoding has ended. A picture that takes the module's turn this far ahead leaves
    // the module little to wait for: the turn is not spent decoding.
    void waitForRowsAhead(int32 rows);
    // The module's run over this picture begins.
    void enterTurn();

    uint8_t* row(int32 y) override;
    void passRowsAbove(int32 y) override;
    // Whether reading or writing has failed; failure() is the one line that says why, naming
    // the file. Once it has, no row is handed out and nothing is written.
    bool failed() const override { return failed_.load(); }
    const std::string& failure() const { return failure_; }

    // The rows after the last the module touched, the end of the file, the rename. False with
    // the reason; the output is then as it was.
    bool finish(std::string* error);
    // The output left as it was, the file beside it removed (also done on destruction).
    void discard() {
        stopWriting();
        file_.discard();
    }

private:
    // One row as the module is handed it, with what the host keeps beside it.
    struct Row {
        std::vector<uint8_t> pixels, alpha, original;
    };
    std::string writeFailure(const std::string& why) const;
    void fail(const std::string& why);
    bool decodeThrough(int32 y);
    bool decodeOne(Row* row);  // from the source, on whichever thread decodes
    void decodeLoop();
    bool write(const uint8_t* handedRow, const uint8_t* alpha);
    std::vector<uint8_t> takeBuffer(size_t size);
    void stopDecoding();
    void writeLoop();
    void stopWriting();           // once every row passed on is written (or a failure drops them)
    size_t rowBytesHeld() const;  // the bytes one row takes while it is held

    std::string input_, output_;
    pictures::Format format_ = pictures::Format::Png;
    ReadingFile inputFile_;  // the input file, which the source reads from
    std::unique_ptr<pictures::PictureSource> source_;
    int32_t handed_ = 0;
    ReplacingFile file_;
    std::unique_ptr<pictures::RowWriter> writer_;  // before the file it writes to is closed
    pictures::Picture whole_;                      // a format written whole: the rows gathered
    int32_t gathered_ = 0;
    // Rows first_ .. first_ + rows_.size() - 1; buffers done with wait in spare_ for the next
    // rows. Shared with the decoding thread under lock_ (a deque keeps its elements in place
    // as rows come and go, so a row handed out stays where it is).
    std::deque<Row> rows_;
    bool watching_ = false, changed_ = false;
    std::vector<std::vector<uint8_t>> spare_;
    int32 first_ = 0;
    std::vector<uint8_t> decoded_, joined_;  // a whole row, every plane
    std::string failure_;
    std::atomic<bool> failed_{false};

    std::mutex lock_;
    std::condition_variable moved_;  // a row decoded, a row passed on, a failure, the end
    std::thread ahead_;
    AheadBudget* budget_ = nullptr;
    bool inTurn_ = false, stopping_ = false;
    size_t budgeted_ = 0;  // leading rows decoded on the budget, given back as they go
    bool waiting_ = false, decoderWaits_ = false;
    bool starved_ = false;  // the decoder waits for the budget
    int32 readyAt_ = 0;     // the rows waitForRowsAhead waits for, 0 when none waits
    size_t windowRows_ = 0;
    static const int32 kWakeEvery = 16;

    // Rows passed on, waiting for the writing thread, and what wakes it or its waiter.
    std::mutex writeLock_;
    std::condition_variable toWrite_;
    std::deque<Row> passed_;
    std::thread behind_;
    bool passedAll_ = false, writerWaits_ = false;
};

}  // namespace cli
