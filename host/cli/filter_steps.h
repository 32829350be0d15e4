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

// The planes the filter is handed; with protected transparency the alpha stays behind. When
// every plane is handed, the picture's pixels move into the image (the picture has none until
// takeBack), so a large picture is not held twice.
host::Image handedImage(Picture* picture, const Layout& layout);

// The filtered planes back in the picture, beside the alpha the host kept; moved back when the
// image holds every plane.
void takeBack(host::Image* image, Picture* picture);

// The picture's planes (handedImage), the background, the transparency the host keeps and the
// --rect selection, set in the host before its run.
void handPicture(host::FilterHost* filterHost, Picture* picture, const Layout& layout,
                 const RunOptions& options);

}  // namespace cli
