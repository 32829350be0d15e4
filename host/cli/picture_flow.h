// A picture that flows from its file through a filter run to its output, row by row: rows are
// decoded as the module asks for them, the rows it is done with go to the encoder (which
// compresses on other threads) and its bytes to a file beside the output, renamed over it once
// the picture is whole. Only the rows under way are held, never the whole picture, and reading,
// filtering and writing overlap. The module is still called from one thread, one call at a time:
// the decoding and the handing over happen in the host's own steps between its calls.
#pragma once

#include <stdint.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "file_access.h"
#include "filter_host.h"
#include "picture_codec.h"

namespace cli {

class PictureFlow : public host::RowStream {
public:
    // Reads the file's structure. False with `error` empty when the picture can only be read
    // whole (pictures::openRowReader says which); false with the reason, naming the file, as
    // loadPicture words it, when the picture is refused.
    bool open(const std::string& input, int32_t maxSide, std::string* error);
    // Lets the file go, for a picture that is then read whole after all.
    void close() {
        reader_.reset();
        std::vector<uint8_t>().swap(bytes_);
    }
    int32_t width() const { return reader_->width; }
    int32_t height() const { return reader_->height; }
    int32_t planes() const { return reader_->planes; }
    const pictures::PictureInfo& info() const { return info_; }

    // Begins the output in `format` (one that pictures::writesRows): the file beside it and the
    // encoder. False with the reason.
    bool startOutput(const std::string& output, pictures::Format format, std::string* error);

    uint8_t* row(int32 y) override;
    void passRowsAbove(int32 y) override;

    // Whether reading or writing has failed, and the one line that says why. Once it has, the
    // module is handed rows of zeros until it stops, and nothing is written.
    bool failed() const { return !failure_.empty(); }
    const std::string& failure() const { return failure_; }

    // The rows after the last the module touched, the end of the file, the rename. False with
    // the reason; the output is then as it was.
    bool finish(std::string* error);
    // The output left as it was, the file beside it removed (also done on destruction).
    void discard() { file_.discard(); }

private:
    std::string writeFailure(const std::string& why) const;
    bool decodeThrough(int32 y);

    std::string input_, output_;
    pictures::Format format_ = pictures::Format::Png;
    std::vector<uint8_t> bytes_;  // the input file, which the reader reads from
    pictures::PictureInfo info_;
    std::unique_ptr<pictures::RowReader> reader_;
    ReplacingFile file_;
    std::unique_ptr<pictures::RowWriter> writer_;  // before the file it writes to is closed
    std::deque<std::vector<uint8_t>> rows_;        // rows first_ .. first_ + rows_.size() - 1
    int32 first_ = 0;
    std::vector<uint8_t> spare_;  // what the module is handed once the flow has failed
    std::string failure_;
};

}  // namespace cli
