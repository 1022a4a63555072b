#pragma once
// Pieces of the tree and branch records that are not objects of their own.

class TBuffer;

namespace rootio {

// ROOT::TIOFeatures with no feature set (version 0 + checksum, one byte);
// reading skips whatever it holds.
void streamIOFeatures(TBuffer& b);

}  // namespace rootio
