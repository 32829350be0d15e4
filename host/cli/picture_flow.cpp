/*
 * Keeps a sliding window of decoded rows: decodeThrough adds rows at the back, passRowsAbove hands
 * them to the encoder from the front, and `first_` is the picture row at the front. The calls go
 * open, startOutput, then row and passRowsAbove as the filter advances, then finish. The first
 * failure is kept in `failure_`, which stops further decoding and encoding and makes finish
 * discard the output.
 */
#include "picture_flow.h"

#include "picture_io.h"

namespace cli {

// A writer's reason names the output already when it comes from the file itself.
std::string PictureFlow::writeFailure(const std::string& why) const {
    return why.find(output_ + ": ") == 0 ? why : unwritablePicture(output_, format_, why);
}

bool PictureFlow::open(const std::string& input, int32_t maxSide, std::string* error) {
    input_ = input;
    error->clear();
    if (!readFileBytes(input, kMaxPictureFileBytes, &bytes_, error)) return false;
    reader_ = pictures::openRowReader(bytes_.data(), bytes_.size(), &info_, error);
    if (!reader_) {
        if (!error->empty()) *error = unreadablePicture(input, *error);
        return false;
    }
    if (reader_->width > maxSide || reader_->height > maxSide) {
        *error = pictureTooLarge(input, reader_->width, reader_->height, maxSide);
        reader_.reset();
        return false;
    }
    return true;
}

bool PictureFlow::startOutput(const std::string& output, pictures::Format format, std::string* error) {
    output_ = output;
    format_ = format;
    if (!file_.open(output, error)) return false;
    // The sink holds the address of a member, so this object must stay where it is while the
    // writer lives.
    ReplacingFile* file = &file_;
    pictures::ByteSink sink = [file](const uint8_t* data, size_t size, std::string* why) {
        return file->write(data, size, why);
    };
    writer_ = pictures::openRowWriter(width(), height(), planes(), info_, format, sink, error);
    if (writer_) return true;
    *error = unwritablePicture(output, format, *error);
    file_.discard();
    return false;
}

bool PictureFlow::decodeThrough(int32 y) {
    const size_t length = size_t(width()) * planes();
    // With rows 10 to 12 held, asking for 14 decodes 13 and 14.
    while (!failed() && first_ + int32(rows_.size()) <= y) {
        // Growing a deque at its end does not move earlier rows, so pointers given out by row stay
        // good until passRowsAbove drops those rows.
        rows_.emplace_back(length);
        std::string why;
        if (!reader_->next(rows_.back().data(), &why)) failure_ = unreadablePicture(input_, why);
    }
    return !failed();
}

uint8_t* PictureFlow::row(int32 y) {
    // Rows above the window have already been passed on and cannot be had again.
    if (y < first_) return nullptr;
    if (y >= height() || !decodeThrough(y)) {
        spare_.assign(size_t(width()) * planes(), 0);
        return spare_.data();
    }
    return rows_[size_t(y - first_)].data();
}

void PictureFlow::passRowsAbove(int32 y) {
    if (y > height()) y = height();
    while (first_ < y) {
        if (decodeThrough(first_) && writer_) {
            std::string why;
            if (!writer_->put(rows_.front().data(), &why)) failure_ = writeFailure(why);
        }
        // After a failure there may be no row to drop, yet `first_` still advances so that the
        // loop ends.
        if (!rows_.empty()) rows_.pop_front();
        ++first_;
    }
}

bool PictureFlow::finish(std::string* error) {
    // Also decodes and writes the rows the module never asked for.
    passRowsAbove(height());
    std::string why;
    if (!failed() && !writer_->finish(&why)) failure_ = writeFailure(why);
    writer_.reset();  // its threads end before the file is closed
    if (failed()) {
        file_.discard();
        *error = failure_;
        return false;
    }
    return file_.commit(error);
}

}  // namespace cli
