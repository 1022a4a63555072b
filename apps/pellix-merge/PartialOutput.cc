/*
 * Derives the temporary path from the final one and the process id, then renames or removes it.
 */
#include "PartialOutput.h"

#include <stdexcept>
#include <string>

#include <unistd.h>

PartialOutput::PartialOutput(std::filesystem::path final)
    : final_(std::move(final)),
      partial_(final_.string() + ".pellix-merge-" + std::to_string(::getpid()) + ".partial") {}

PartialOutput::~PartialOutput() {
  if (committed_) return;
  std::error_code ignored;
  std::filesystem::remove(partial_, ignored);
}

void PartialOutput::commit() {
  std::error_code error;
  std::filesystem::rename(partial_, final_, error);
  if (error) throw std::runtime_error(final_.string() + ": cannot be written: " + error.message());
  // Set only after the rename worked, so the destructor still removes the file when commit throws.
  committed_ = true;
}
