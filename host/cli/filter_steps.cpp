/*
 * Turns a module away before a run, sets the host up for one, and sums up the module's faults
 * afterwards. The property list that readHostableProperties fills is what declines tests a layout
 * against, and handStream takes the same kind of layout to set up the host. The two checks answer
 * in opposite senses: false refuses the module in the first, true refuses the picture in the
 * second.
 */
#include "filter_steps.h"

#include "memory_hooks.h"
#include "module_file.h"

namespace cli {

namespace {

std::string modeList(const PropertyList& list) {
    std::string out;
    for (int mode = 0; mode < kImageModeCount; ++mode)
        if (list.acceptsMode(mode)) out += (out.empty() ? "" : ", ") + std::string(imageModeName(mode));
    return out.empty() ? "none" : out;
}

void setBackground(host::FilterHost& filterHost, const uint8_t rgb[3]) {
    // Each 8-bit channel spread over 16 bits, so that its high byte is the channel again; a host
    // profile of 8-bit colours stores them as its host does.
    filterHost.setBackground(uint16(rgb[0] * 257), uint16(rgb[1] * 257), uint16(rgb[2] * 257));
    for (int i = 0; i < 3; ++i) filterHost.record().backColor[i] = rgb[i];
}

}  // namespace

bool readHostableProperties(const std::string& plugin, PropertyList* properties, std::string* error) {
    if (!readModuleProperties(plugin, properties, error)) return false;
    // This reason comes without the file's name, so it is put in front here; a failed read above
    // passes its error on unchanged.
    if (!checkHostable(*properties, error)) {
        *error = plugin + ": " + *error;
        return false;
    }
    if (properties->hostEntryPoint() != "ENTRYPOINT") {
        *error = plugin + ": its entry point is " + properties->hostEntryPoint() +
                 "; this host calls ENTRYPOINT only";
        return false;
    }
    return true;
}

// Gathers from copies, so asking twice gives the same answer. Buffers count as left over if they
// are live at this moment, so call it only when the module has had its chance to free them.
std::string misbehaviour(host::FilterHost& filterHost) {
    std::vector<std::string> all = filterHost.violations;
    all.insert(all.end(), filterHost.suites().misuse.begin(), filterHost.suites().misuse.end());
    all.insert(all.end(), host::MemoryHooks::misuse().begin(), host::MemoryHooks::misuse().end());
    const size_t buffers = filterHost.suites().liveBuffers().size();
    if (buffers != 0) all.push_back("it left " + std::to_string(buffers) + " host buffer(s) allocated");
    if (all.empty()) return {};
    std::string line = all[0];
    // Three faults give the first one's text and " (and 2 more)".
    if (all.size() > 1) line += " (and " + std::to_string(all.size() - 1) + " more)";
    return line;
}

bool declines(const PropertyList& list, const std::string& name, const Layout& layout, bool hasAlpha,
              std::string* why) {
    if (!list.acceptsMode(layout.imageMode)) {
        *why = name + " does not accept " + imageModeName(layout.imageMode) +
               " pictures (it accepts: " + modeList(list) + ")";
        return true;
    }
    if (!list.acceptsCase(layout.filterCase)) {
        *why = name + " declines filter case " + std::to_string(layout.filterCase) + " (" +
               filterCaseName(layout.filterCase) + ")";
        // The hint is given only where the option would change something: there is alpha, and the
        // layout does not already keep it back.
        if (hasAlpha && !layout.alphaKeptByHost)
            *why += "; --protect-transparency keeps the transparency out of its hands";
        return true;
    }
    // A case without an entry has no handling to compare and passes.
    const FilterCaseEntry* entry = list.caseEntry(layout.filterCase);
    if (entry && (entry->inputHandling != 1 || entry->outputHandling != 1)) {
        *why = name + " asks for data handling " + std::to_string(entry->inputHandling) + "/" +
               std::to_string(entry->outputHandling) + " in filter case " +
               std::to_string(layout.filterCase) + "; this host offers straight data (1/1) only";
        return true;
    }
    return false;
}

void handStream(host::FilterHost* filterHost, host::RowStream* stream, int32_t width, int32_t height,
                const Layout& layout, const RunOptions& options) {
    host::Image image;  // its pixels come through the stream
    image.width = width;
    image.height = height;
    image.planes = layout.planesHanded;
    filterHost->setImage(std::move(image), int16(layout.filterCase));
    filterHost->streamRows(stream);
    FilterRecord& record = filterHost->record();
    setBackground(*filterHost, options.background);
    if (layout.alphaKeptByHost) record.inTransparencyMask = record.outTransparencyMask = 0;
    if (options.hasRect) {
        const AreaRect& r = options.rect;
        // The order is top, left, bottom, right, with the far edges exclusive: x 10, y 20, width
        // 100, height 50 gives 20, 10, 70, 110. Each edge must fit in 16 bits.
        filterHost->select(int16(r.y), int16(r.x), int16(r.y + r.height), int16(r.x + r.width));
    }
}

}  // namespace cli
