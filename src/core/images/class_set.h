#pragma once
// Class-set files (".soc"): the classes of an image window, as the 32-bit
// integer 1, the class count and each class's data-object record.
#include <memory>
#include <string>
#include <vector>

#include "core/data/data.h"

namespace vortalis {

// Throws std::runtime_error when the file cannot be written.
void SaveClassSet(const std::string& path, const std::vector<std::shared_ptr<TData>>& classes);

// Every class of the file, as roots. A file that is missing, of another
// kind or damaged throws EReadError naming the file and where it broke.
std::vector<std::shared_ptr<TData>> LoadClassSet(const std::string& path);

}  // namespace vortalis
