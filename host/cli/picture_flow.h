// The one path a picture takes through a run, for the one-picture form and for each picture of
// the many-picture form alike: its source (pictures::PictureSource: rows decoded as the module
// asks for them where the format allows, or the picture decoded whole and handed out in rows)
// -> the host, which reads and writes the rows through this stream -> the sink (a writer that
// takes the rows as the module is done with them: row by row for PNG and JPEG, which compress
// on other threads, gathered and written whole for BMP and TGA) -> a file beside the output,
// renamed over it once the picture is whole. Rows are decoded on a thread of their own, a
// window ahead of the module (decodeAhead), and handed to the host as it asks for them; the rows
// it passes on are written in its own steps, on the module's thread. Only the rows under way are
// held, and their buffers are reused. With protected transparency the module is handed the
// colour planes and the alpha waits beside them.
#pragma once

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <deque>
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

    // From now on each row as read is kept until it is written, to tell whether the module
    // changed any (changedAny).
    void watchForChanges() { watching_ = true; }
    bool changedAny() const { return changed_; }

    // Begins the output in `format`: the file beside it and the writer. False with the reason.
    bool startOutput(const std::string& output, pictures::Format format, std::string* error);

    // From now on rows are decoded on a thread of their own, a window of rows ahead of the
    // module (about `windowBytes` of them, at least 64 rows), so that decoding overlaps the
    // module's work. Without it rows are decoded as the host asks for them.
    static const size_t kWindowBytes = size_t(8) << 20;
    void decodeAhead(size_t windowBytes = kWindowBytes);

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
    void discard() { file_.discard(); }

private:
    // One row as the module is handed it, with what the host keeps beside it.
    struct Row {
        std::vector<uint8_t> pixels, alpha, original;
    };
    std::string writeFailure(const std::string& why) const;
    void fail(const std::string& why);
    bool decodeThrough(int32 y);
    bool decodeOne(Row* row);  // from the source, on whichever thread decodes
    void decodeLoop(size_t windowBytes);
    bool write(const uint8_t* handedRow, const uint8_t* alpha);
    std::vector<uint8_t> takeBuffer(size_t size);
    void stopDecoding();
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
    bool stopping_ = false;
    bool waiting_ = false, decoderWaits_ = false;  // the host waits for a row, the decoder for room
    size_t windowRows_ = 0;
    static const int32 kWakeEvery = 16;
};

}  // namespace cli
