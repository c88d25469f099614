// File names of the program-file statements and the default extension.
#include "files/file_names.hpp"

#include "core/errors.hpp"
#include "values/evaluator.hpp"

namespace files {

std::string with_default_extension(std::string name) {
    const size_t n = name.size();
    // X.JSON has its full stop fifth from the end, so it becomes X.JSON.TVK. Testing n first keeps
    // n - back from wrapping on short names.
    for (size_t back = 2; back <= 4; ++back)
        if (n >= back && name[n - back] == '.') return name;
    return name + ".TVK";
}

std::string file_name_argument(const uint8_t*& p, bool default_extension) {
    if (!values::evaluate_string(p)) core::raise_error(core::kErrInterpreter, 'E');
    const values::StringValue& s = values::current_string();
    // The string carries a length and is copied by it, so the name no longer depends on the
    // evaluator's current string.
    std::string name(reinterpret_cast<const char*>(s.chars), s.length);
    return default_extension ? with_default_extension(std::move(name)) : name;
}

}  // namespace files
