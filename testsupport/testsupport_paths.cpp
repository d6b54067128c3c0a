/*
 * Returns the checkout and build folders fixed at compile time by VELSTRA_SOURCE_DIR and
 * VELSTRA_BINARY_DIR.
 */
#include "testsupport/testsupport.h"

namespace testsupport {

QString SourceDir() { return QStringLiteral(VELSTRA_SOURCE_DIR); }
QString BinaryDir() { return QStringLiteral(VELSTRA_BINARY_DIR); }

} // namespace testsupport
