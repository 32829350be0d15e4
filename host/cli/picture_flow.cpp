#include "picture_flow.h"

#include <string.h>

#include "picture_io.h"

namespace cli {

// A writer's reason names the output already when it comes from the file itself.
std::string PictureFlow::writeFailure(const std::string& why) const {
    return why.find(output_ + ": ") == 0 ? why : unwritablePicture(output_, format_, why);
}

bool PictureFlow::open(const std::string& input, std::string* error) {
    input_ = input;
    if (!readFileBytes(input, kMaxPictureFileBytes, &bytes_, error)) return false;
    source_ = pictures::openPictureSource(bytes_.data(), bytes_.size(), error);
    if (!source_) {
        *error = unreadablePicture(input, *error);
        return false;
    }
    if (source_->width() > pictures::kMaxSide || source_->height() > pictures::kMaxSide) {
        *error = pictureTooLarge(input, source_->width(), source_->height(), pictures::kMaxSide);
        source_.reset();
        return false;
    }
    // A picture decoded whole holds its own pixels: the file's bytes are no longer needed.
    if (!source_->decodesRows()) std::vector<uint8_t>().swap(bytes_);
    return true;
}

bool PictureFlow::startOutput(const std::string& output, pictures::Format format, std::string* error) {
    output_ = output;
    format_ = format;
    if (!file_.open(output, error)) return false;
    if (pictures::writesRows(format)) {
        ReplacingFile* file = &file_;
        pictures::ByteSink sink = [file](const uint8_t* data, size_t size, std::string* why) {
            return file->write(data, size, why);
        };
        writer_ = pictures::openRowWriter(width(), height(), planes(), info(), format, sink, error);
        if (writer_) return true;
        *error = unwritablePicture(output, format, *error);
        file_.discard();
        return false;
    }
    whole_.width = width();
    whole_.height = height();
    whole_.planes = planes();
    whole_.pixels.resize(size_t(width()) * height() * planes());
    return true;
}

std::vector<uint8_t> PictureFlow::takeBuffer(size_t size) {
    std::vector<uint8_t> buffer;
    if (!spare_.empty()) {
        buffer.swap(spare_.back());
        spare_.pop_back();
    }
    buffer.resize(size);  // the same size row after row: no allocation, no clearing
    return buffer;
}

bool PictureFlow::decodeThrough(int32 y) {
    const int32_t all = planes(), handed = handedPlanes();
    const size_t width = size_t(this->width());
    while (!failed() && first_ + int32(rows_.size()) <= y) {
        rows_.push_back(takeBuffer(width * handed));
        uint8_t* into = rows_.back().data();
        if (handed != all) {
            decoded_.resize(width * all);
            into = decoded_.data();
        }
        if (!source_->next(into)) {
            failure_ = unreadablePicture(input_, source_->failure());
            rows_.pop_back();
            break;
        }
        if (watching_) {
            originals_.push_back(takeBuffer(width * handed));
            if (handed == all) memcpy(originals_.back().data(), rows_.back().data(), width * handed);
        }
        if (handed == all) continue;
        alphas_.push_back(takeBuffer(width));
        uint8_t* colour = rows_.back().data();
        uint8_t* alpha = alphas_.back().data();
        for (size_t x = 0; x < width; ++x) {
            memcpy(colour + x * handed, decoded_.data() + x * all, size_t(handed));
            alpha[x] = decoded_[x * all + size_t(all) - 1];
        }
        if (watching_) memcpy(originals_.back().data(), colour, width * handed);
    }
    return !failed();
}

uint8_t* PictureFlow::row(int32 y) {
    if (y < first_ || y >= height() || !decodeThrough(y)) return nullptr;
    return rows_[size_t(y - first_)].data();
}

bool PictureFlow::write(const uint8_t* handedRow, const uint8_t* alpha) {
    const int32_t all = planes(), handed = handedPlanes();
    const size_t width = size_t(this->width());
    const uint8_t* row = handedRow;
    if (handed != all) {
        joined_.resize(width * all);
        for (size_t x = 0; x < width; ++x) {
            memcpy(joined_.data() + x * all, handedRow + x * handed, size_t(handed));
            joined_[x * all + size_t(all) - 1] = alpha[x];
        }
        row = joined_.data();
    }
    if (!writer_) {
        if (whole_.pixels.empty()) return true;  // no output begun
        memcpy(whole_.pixels.data() + size_t(gathered_++) * width * all, row, width * all);
        return true;
    }
    std::string why;
    if (writer_->put(row, &why)) return true;
    failure_ = writeFailure(why);
    return false;
}

void PictureFlow::passRowsAbove(int32 y) {
    if (y > height()) y = height();
    while (first_ < y && decodeThrough(first_)) {
        if (watching_) {
            changed_ = changed_ ||
                       memcmp(originals_.front().data(), rows_.front().data(), rows_.front().size()) != 0;
            spare_.push_back(std::move(originals_.front()));
            originals_.pop_front();
        }
        write(rows_.front().data(), alphas_.empty() ? nullptr : alphas_.front().data());
        spare_.push_back(std::move(rows_.front()));
        rows_.pop_front();
        if (!alphas_.empty()) {
            spare_.push_back(std::move(alphas_.front()));
            alphas_.pop_front();
        }
        ++first_;
    }
}

bool PictureFlow::finish(std::string* error) {
    passRowsAbove(height());
    std::string why;
    if (!failed() && writer_ && !writer_->finish(&why)) failure_ = writeFailure(why);
    writer_.reset();  // its threads end before the file is closed
    if (!failed() && !whole_.pixels.empty()) {
        std::vector<uint8_t> encoded;
        if (!pictures::encodePicture(whole_, info(), format_, &encoded, &why))
            failure_ = unwritablePicture(output_, format_, why);
        else
            std::vector<uint8_t>().swap(whole_.pixels);
        if (!failed() && !file_.write(encoded.data(), encoded.size(), &why)) failure_ = why;
    }
    if (failed()) {
        file_.discard();
        *error = failure_;
        return false;
    }
    return file_.commit(error);
}

}  // namespace cli
