#pragma once
// The layout version of every class and record pellix writes, in one table:
// class registrations, Class_Version() and the readers' checks all take them
// from here. They are the versions readers know these layouts by.

#include "rootio/interface/Rtypes.h"

namespace rootio::versions {

// Classes.
inline constexpr Version_t kTObject = 1;
inline constexpr Version_t kTNamed = 1;
inline constexpr Version_t kTObjString = 1;
inline constexpr Version_t kTCollection = 3;
inline constexpr Version_t kTList = 5;
inline constexpr Version_t kTHashList = 5;
inline constexpr Version_t kTObjArray = 3;
inline constexpr Version_t kTKey = 4;
inline constexpr Version_t kTDirectory = 5;
inline constexpr Version_t kTFile = 8;
inline constexpr Version_t kTAttLine = 2;
inline constexpr Version_t kTAttFill = 2;
inline constexpr Version_t kTAttMarker = 2;
inline constexpr Version_t kTAttAxis = 4;
inline constexpr Version_t kTAxis = 10;
inline constexpr Version_t kTH1 = 8;
inline constexpr Version_t kTH2 = 5;
inline constexpr Version_t kTH1D = 3;
inline constexpr Version_t kTH2D = 4;
inline constexpr Version_t kTH1F = 3;
inline constexpr Version_t kTH1I = 3;
inline constexpr Version_t kTH1S = 3;
inline constexpr Version_t kTH1C = 3;
inline constexpr Version_t kTH2F = 4;
inline constexpr Version_t kTH2I = 4;
inline constexpr Version_t kTProfile = 7;
inline constexpr Version_t kTTree = 20;
inline constexpr Version_t kTBranch = 13;
// The oldest tree and branch records read (ROOT 5.22 on); what each version
// between them and the current one lacks is in TreeRecordLayout.
inline constexpr Version_t kOldestTTree = 16;
inline constexpr Version_t kOldestTBranch = 12;
inline constexpr Version_t kTNtuple = 2;  // read only
inline constexpr Version_t kTLeaf = 2;
inline constexpr Version_t kTLeafTyped = 1;  // TLeafI, TLeafF, ...
inline constexpr Version_t kTStreamerInfo = 9;
inline constexpr Version_t kTStreamerElement = 4;
inline constexpr Version_t kTStreamerBase = 3;
inline constexpr Version_t kTStreamerSTL = 3;
inline constexpr Version_t kTStreamerOther = 2;  // the other TStreamer* element classes
inline constexpr Version_t kSTLCollection = 9;

// Records that are not classes of their own.
inline constexpr Version_t kBasket = 3;  // a TBasket key's own header
inline constexpr Version_t kUuid = 1;    // the UUID in file headers and directory blocks
inline constexpr Version_t kFreeSegments = 1;
// Keys, directory blocks and free segments with 64-bit seeks add this.
inline constexpr Version_t kBigFileOffset = 1000;

}  // namespace rootio::versions
