#include "picture_flow.h"

namespace cli {

namespace {

// As picture_io's: no picture this host takes comes near it compressed.
const uint64_t kMaxFileBytes = 0x40000000;

std::string readFailure(const std::string& path, const std::string& why) {
    const bool damaged =
        why.find("truncated") != std::string::npos || why.find("damaged") != std::string::npos;
    return path + ": " + (damaged ? "cannot decode the picture: " : "") + why;
}

}  // namespace

bool PictureFlow::open(const std::string& input, int32_t maxSide, std::string* error) {
    input_ = input;
    error->clear();
    if (!readFileBytes(input, kMaxFileBytes, &bytes_, error)) return false;
    reader_ = pictures::openRowReader(bytes_.data(), bytes_.size(), &info_, error);
    if (!reader_) {
        if (!error->empty()) *error = readFailure(input, *error);
        return false;
    }
    if (reader_->width > maxSide || reader_->height > maxSide) {
        *error = input + ": " + std::to_string(reader_->width) + "x" + std::to_string(reader_->height) +
                 " is too large; at most " + std::to_string(maxSide) + " pixels a side";
        reader_.reset();
        return false;
    }
    return true;
}

bool PictureFlow::startOutput(const std::string& output, pictures::Format format, std::string* error) {
    output_ = output;
    format_ = format;
    if (!file_.open(output, error)) return false;
    ReplacingFile* file = &file_;
    pictures::ByteSink sink = [file](const uint8_t* data, size_t size, std::string* why) {
        return file->write(data, size, why);
    };
    writer_ = pictures::openRowWriter(width(), height(), planes(), info_, format, sink, error);
    if (writer_) return true;
    *error = output + ": cannot write as " + pictures::formatName(format) + ": " + *error;
    file_.discard();
    return false;
}

bool PictureFlow::decodeThrough(int32 y) {
    const size_t length = size_t(width()) * planes();
    while (!failed() && first_ + int32(rows_.size()) <= y) {
        rows_.emplace_back(length);
        std::string why;
        if (!reader_->next(rows_.back().data(), &why)) failure_ = readFailure(input_, why);
    }
    return !failed();
}

uint8_t* PictureFlow::row(int32 y) {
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
            if (!writer_->put(rows_.front().data(), &why))
                failure_ = why.find(output_ + ": ") == 0
                               ? why
                               : output_ + ": cannot write as " + pictures::formatName(format_) + ": " + why;
        }
        if (!rows_.empty()) rows_.pop_front();
        ++first_;
    }
}

bool PictureFlow::finish(std::string* error) {
    passRowsAbove(height());
    std::string why;
    if (!failed() && !writer_->finish(&why))
        failure_ = why.find(output_ + ": ") == 0
                       ? why
                       : output_ + ": cannot write as " + pictures::formatName(format_) + ": " + why;
    writer_.reset();  // its threads end before the file is closed
    if (failed()) {
        file_.discard();
        *error = failure_;
        return false;
    }
    return file_.commit(error);
}

}  // namespace cli
