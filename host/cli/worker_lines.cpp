/*
 * Packs lists of fields into single lines and moves those lines through Windows handles. Because
 * joinFields leaves no raw tab or line feed inside a field, LineReader can cut at each line feed
 * and splitFields at each tab.
 */
#include "worker_lines.h"

namespace cli {

std::string joinFields(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += '\t';
        for (const char c : fields[i]) {
            switch (c) {
            case '\\':
                line += "\\\\";
                break;
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            default:
                line += c;
            }
        }
    }
    return line + '\n';
}

std::vector<std::string> splitFields(const std::string& line) {
    // Starting with one field makes an empty line give one empty field, and a tab at the end one
    // more.
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '\t') {
            fields.emplace_back();
        } else if (c == '\\' && i + 1 < line.size()) {
            const char e = line[++i];
            // An unknown escape yields its second character, which also covers the doubled
            // backslash; a lone backslash at the end of the line stays as it is.
            fields.back() += e == 't' ? '\t' : e == 'n' ? '\n' : e == 'r' ? '\r' : e;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

bool LineReader::next(std::string* line) {
    for (;;) {
        const size_t end = held_.find('\n', start_);
        if (end != std::string::npos) {
            line->assign(held_, start_, end - start_);
            start_ = end + 1;
            return true;
        }
        // Drops the lines already handed out and keeps the unfinished one, which the next piece
        // continues.
        held_.erase(0, start_);
        start_ = 0;
        char piece[4096];
        DWORD got = 0;
        if (!ReadFile(from_, piece, sizeof piece, &got, nullptr) || got == 0) return false;
        held_.append(piece, got);
    }
}

bool LineWriter::send(const std::vector<std::string>& fields) {
    const std::string line = joinFields(fields);
    std::lock_guard<std::mutex> hold(lock_);
    // WriteFile may take only part of the line; the lock is held until the rest has followed, so
    // lines of two threads never mix.
    for (size_t done = 0; done < line.size();) {
        DWORD wrote = 0;
        if (!WriteFile(to_, line.data() + done, DWORD(line.size() - done), &wrote, nullptr) || wrote == 0)
            return false;
        done += wrote;
    }
    return true;
}

}  // namespace cli
