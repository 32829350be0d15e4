/* What every module says about itself, in one place: the resource scripts, the artwork tools
   (tools/art/maker.py) and the release (tools/make-release.sh) all read these lines. Plain
   #defines of string literals, so windres, C++ and a simple text reader agree on them. */
#pragma once

#define VELLOWAY_MAKER "Velloway"
#define VELLOWAY_VERSION "1.98"
#define VELLOWAY_NOTICE "Copyright 2026 Velloway\nAll rights reserved."
#define VELLOWAY_WEB_ADDRESS "www.velloway.example"
