#!/usr/bin/env bash
# Redraws the built-in resource pack (room scenes, text art, demo photos) into
# resources/ with the resource_pack tool, and the contact sheets when a prefix
# is given: scripts/make_resources.sh [SHEET_PREFIX]. The output is committed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ninja -C "$here/build" -j4 resource_pack
rm -rf "$here/resources/mockup" "$here/resources/text_png" "$here/resources/demo_photos"
QT_QPA_PLATFORM=offscreen "$here/build/bin/resource_pack" "$here/resources" "$@"
du -sh "$here/resources/mockup" "$here/resources/text_png" "$here/resources/demo_photos"
