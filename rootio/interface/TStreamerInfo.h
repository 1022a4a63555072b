#pragma once
// TStreamerInfo: the persistent layout of one class version (its checksum
// and elements), as stored in a file's StreamerInfo record.

#include "rootio/interface/TNamed.h"
#include "rootio/interface/TObjArray.h"
#include "rootio/interface/TStreamerElement.h"

class TStreamerInfo : public TNamed {
public:
  TStreamerInfo() = default;
  TStreamerInfo(char const* className, Version_t version, UInt_t checksum);
  ~TStreamerInfo() override;

  static TClass* Class();
  TClass* IsA() const override;
  void Streamer(TBuffer& b) override;

  UInt_t GetCheckSum() const { return fCheckSum; }
  Int_t GetClassVersion() const { return fClassVersion; }
  // The elements (owned).
  TObjArray* GetElements() { return &fElements; }
  TObjArray const* GetElements() const { return &fElements; }
  void AddElement(TStreamerElement* element) { fElements.Add(element); }
  // The element descriptions, in order.
  std::vector<rootio::ElementSpec> GetElementSpecs() const;

private:
  UInt_t fCheckSum = 0;
  Int_t fClassVersion = 0;
  TObjArray fElements;
};
