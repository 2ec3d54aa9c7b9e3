// Stands in for the generated asset table until the page is built into the program: the hosts then
// serve no page. The asset embedding replaces this file with the table's own definition.
#include "host/asset_source.h"

namespace grix::host {

const AssetSource* embedded_assets() { return nullptr; }

}  // namespace grix::host
