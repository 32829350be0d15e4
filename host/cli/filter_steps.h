// The steps of a filter run that the one-picture and the many-picture forms of `run` share:
// the module's property list, whether it takes the picture, the planes handed to it and taken
// back, and what it did wrong.
#pragma once

#include <stdint.h>

#include <string>

#include "filter_cases.h"
#include "filter_host.h"
#include "picture_io.h"
#include "property_list.h"
#include "run_options.h"

namespace cli {

// The module's property list, refused with a reason naming the file when this host cannot
// call the module.
bool readHostableProperties(const std::string& plugin, PropertyList* properties, std::string* error);

// What the module did wrong on the host's side of the boundary, one line; empty when nothing.
std::string misbehaviour(host::FilterHost& filterHost);

// True, with the reason, when the module's property list turns the layout down.
bool declines(const PropertyList& list, const std::string& name, const Layout& layout, bool hasAlpha,
              std::string* why);

// The host set for a run over a picture of the given size whose rows come through `stream`:
// the planes the layout hands over (with protected transparency the alpha stays behind), the
// background, the transparency the host keeps and the --rect selection.
void handStream(host::FilterHost* filterHost, host::RowStream* stream, int32_t width, int32_t height,
                const Layout& layout, const RunOptions& options);

}  // namespace cli
