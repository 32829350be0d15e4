// Readers for the resource formats the modules carry: plain dialog templates, string-table
// blocks and icon groups. Written for the tests from the published layouts, with bounds checks
// everywhere, so that a malformed resource is reported instead of read past its end.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace resource_formats {

// A name-or-ordinal field as text: "" when absent, "#N" for an ordinal, else the name.
// Names are narrowed from UTF-16; a character outside ASCII makes the read fail.

struct DialogControl {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    uint16_t id = 0;
    std::string windowClass;  // "#128" for the predefined button class, "#130" static, ...
    std::string text;
    uint16_t creationDataSize = 0;
};

struct DialogTemplate {
    uint32_t style = 0;
    uint32_t exStyle = 0;
    int16_t x = 0, y = 0, cx = 0, cy = 0;
    std::string menu;
    std::string windowClass;
    std::string caption;
    uint16_t pointSize = 0;  // present only with DS_SETFONT
    std::string font;
    std::vector<DialogControl> controls;
    size_t bytesUsed = 0;  // up to the end of the last control
};

// The plain DLGTEMPLATE form only: an extended template (DLGTEMPLATEEX) is an error.
bool parseDialogTemplate(const std::vector<uint8_t>& bytes, DialogTemplate* out, std::string* error);

// The predefined window classes by name ("#128" -> "BUTTON"); other classes upper-cased.
std::string windowClassName(const std::string& windowClass);

// The sixteen strings of one RT_STRING block, in order; each is counted UTF-16, narrowed here.
bool parseStringBlock(const std::vector<uint8_t>& bytes, std::vector<std::string>* out, std::string* error);

struct IconGroupEntry {
    uint8_t width = 0, height = 0, colourCount = 0, reserved = 0;
    uint16_t planes = 0, bitCount = 0;
    uint32_t bytesInResource = 0;
    uint16_t id = 0;
};

struct IconGroup {
    uint16_t reserved = 0;
    uint16_t type = 0;  // 1 for icons
    std::vector<IconGroupEntry> entries;
};

bool parseIconGroup(const std::vector<uint8_t>& bytes, IconGroup* out, std::string* error);

}  // namespace resource_formats
