/*
 * Implements the OFX property suite, plus the host's own access to PropertySet, a mutex-guarded
 * map from names to Property values that each hold one type's vector. Plug-in calls arrive through
 * the kSuite table that property_suite returns. They pass their name and index to suite_call,
 * returning kOfxStatErrUnknown when it reports true, then validate the handle, take the set's lock
 * and work through writable, values_of and type_of. Plug-in writes may create a property only in a
 * set marked open and never change an existing property's type. The host's set_* methods replace a
 * property outright, and host reads return a fallback instead of a status.
 */
#include "properties.h"

#include "calls.h"

#include <type_traits>

namespace pointillo::ofxhost {
namespace {

PropertySet* set_of(OfxPropertySetHandle h) {
    return PropertySet::from(h);
}

// The values of type T of a property, const or not.
template <typename T, typename P> auto& values_of(P& p) {
    // The branch is chosen at compile time. The last branch serves void* and any T other than int,
    // double or std::string.
    if constexpr (std::is_same_v<T, int>) {
        return p.ints;
    } else if constexpr (std::is_same_v<T, double>) {
        return p.doubles;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return p.strings;
    } else {
        return p.pointers;
    }
}

// The template is only declared, so using type_of with a type outside the four specialisations
// fails to build.
template <typename T> constexpr PropType type_of();
template <> constexpr PropType type_of<int>() {
    return PropType::kInt;
}
template <> constexpr PropType type_of<double>() {
    return PropType::kDouble;
}
template <> constexpr PropType type_of<std::string>() {
    return PropType::kString;
}
template <> constexpr PropType type_of<void*>() {
    return PropType::kPointer;
}

// Builds the text handed to suite_call, for example "OfxPropTime 0". A null name prints as (null).
std::string detail(const char* property, int index) {
    return std::string(property != nullptr ? property : "(null)") + " " + std::to_string(index);
}

// The property `name` of type T to write to, made on first write in an open
// set; null, with the status to return, where there is none or it holds
// another type. The caller holds the set's lock.
template <typename T> Property* writable(PropertySet& set, const char* name, OfxStatus& status) {
    auto it = set.props.find(name);
    if (it == set.props.end()) {
        if (!set.open) {
            status = kOfxStatErrUnknown;
            return nullptr;
        }
        Property p;
        p.type = type_of<T>();
        // The new property stays in the set even if the caller then rejects the index, leaving it
        // with dimension 0.
        it = set.props.emplace(name, std::move(p)).first;
    }
    if (it->second.type != type_of<T>()) {
        status = kOfxStatErrValue;
        return nullptr;
    }
    return &it->second;
}

// Writes value `index` (at most one past the end).
template <typename T>
OfxStatus set_value(const char* fn, OfxPropertySetHandle h, const char* name, int index, T value) {
    // When suite_call reports true, the call fails with kOfxStatErrUnknown before the handle is
    // even looked at.
    if (suite_call(fn, [&] { return detail(name, index); })) {
        return kOfxStatErrUnknown;
    }
    PropertySet* set = set_of(h);
    if (set == nullptr || name == nullptr) {
        return kOfxStatErrBadHandle;
    }
    // The lock spans lookup, creation and the write, so a concurrent call on the same set sees
    // either the old values or the new ones.
    std::lock_guard<std::mutex> lock(set->mutex);
    OfxStatus status = kOfxStatOK;
    Property* property = writable<T>(*set, name, status);
    if (property == nullptr) {
        return status;
    }
    auto& values = values_of<T>(*property);
    // The index may equal the size, which appends. With two values, index 2 adds a third and index
    // 3 gives kOfxStatErrBadIndex; a negative index is refused as well.
    if (index < 0 || static_cast<std::size_t>(index) > values.size()) {
        return kOfxStatErrBadIndex;
    }
    if (static_cast<std::size_t>(index) == values.size()) {
        values.push_back(std::move(value));
    } else {
        values[static_cast<std::size_t>(index)] = std::move(value);
    }
    return kOfxStatOK;
}

template <typename T>
OfxStatus set_values(const char* fn, OfxPropertySetHandle h, const char* name, int count,
                     const T* values) {
    if (suite_call(fn, [&] { return detail(name, count); })) {
        return kOfxStatErrUnknown;
    }
    PropertySet* set = set_of(h);
    // A null array or a negative count is reported as a bad handle here, not as a bad index.
    if (set == nullptr || name == nullptr || values == nullptr || count < 0) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard<std::mutex> lock(set->mutex);
    OfxStatus status = kOfxStatOK;
    Property* property = writable<T>(*set, name, status);
    if (property == nullptr) {
        return status;
    }
    // Replaces every value, so the dimension becomes count. A count of 0 leaves the property
    // defined but empty.
    values_of<T>(*property).assign(values, values + count);
    return kOfxStatOK;
}

template <typename T, typename Out>
OfxStatus get_values(const char* fn, OfxPropertySetHandle h, const char* name, int first, int count,
                     Out* out) {
    if (suite_call(fn, [&] { return detail(name, first); })) {
        return kOfxStatErrUnknown;
    }
    PropertySet* set = set_of(h);
    if (set == nullptr || name == nullptr || out == nullptr) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard<std::mutex> lock(set->mutex);
    auto it = set->props.find(name);
    if (it == set->props.end()) {
        return kOfxStatErrUnknown;
    }
    // Unlike a write, a read never creates a property, even in an open set.
    if (it->second.type != type_of<T>()) {
        return kOfxStatErrValue;
    }
    auto& values = values_of<T>(it->second);
    // The whole range must lie inside the values. With three values, first 1 and count 2 reads
    // entries 1 and 2. Count 3 fails with kOfxStatErrBadIndex and writes nothing to out.
    if (first < 0 || count < 0 || static_cast<std::size_t>(first + count) > values.size()) {
        return kOfxStatErrBadIndex;
    }
    for (int i = 0; i < count; ++i) {
        if constexpr (std::is_same_v<T, std::string>) {
            // Owned by the set, valid until it changes.
            out[i] = values[static_cast<std::size_t>(first + i)].data();
        } else {
            out[i] = values[static_cast<std::size_t>(first + i)];
        }
    }
    return kOfxStatOK;
}

OfxStatus prop_set_pointer(OfxPropertySetHandle h, const char* name, int index, void* value) {
    return set_value<void*>("propSetPointer", h, name, index, value);
}
OfxStatus prop_set_string(OfxPropertySetHandle h, const char* name, int index, const char* value) {
    // A null string is stored as the empty string.
    return set_value<std::string>("propSetString", h, name, index, value != nullptr ? value : "");
}
OfxStatus prop_set_double(OfxPropertySetHandle h, const char* name, int index, double value) {
    return set_value<double>("propSetDouble", h, name, index, value);
}
OfxStatus prop_set_int(OfxPropertySetHandle h, const char* name, int index, int value) {
    return set_value<int>("propSetInt", h, name, index, value);
}
OfxStatus prop_set_pointer_n(OfxPropertySetHandle h, const char* name, int count,
                             void* const* value) {
    return set_values<void*>("propSetPointerN", h, name, count, value);
}
OfxStatus prop_set_string_n(OfxPropertySetHandle h, const char* name, int count,
                            const char* const* value) {
    // This check runs before suite_call, so a null array or a negative count returns
    // kOfxStatErrBadHandle without reaching it.
    if (value == nullptr || count < 0) {
        return kOfxStatErrBadHandle;
    }
    // The C strings are copied into std::string so set_values can assign a single element type.
    // Null entries become empty strings.
    std::vector<std::string> strings;
    for (int i = 0; i < count; ++i) {
        strings.emplace_back(value[i] != nullptr ? value[i] : "");
    }
    return set_values<std::string>("propSetStringN", h, name, count, strings.data());
}
OfxStatus prop_set_double_n(OfxPropertySetHandle h, const char* name, int count,
                            const double* value) {
    return set_values<double>("propSetDoubleN", h, name, count, value);
}
OfxStatus prop_set_int_n(OfxPropertySetHandle h, const char* name, int count, const int* value) {
    return set_values<int>("propSetIntN", h, name, count, value);
}
OfxStatus prop_get_pointer(OfxPropertySetHandle h, const char* name, int index, void** value) {
    return get_values<void*>("propGetPointer", h, name, index, 1, value);
}
OfxStatus prop_get_string(OfxPropertySetHandle h, const char* name, int index, char** value) {
    return get_values<std::string>("propGetString", h, name, index, 1, value);
}
OfxStatus prop_get_double(OfxPropertySetHandle h, const char* name, int index, double* value) {
    return get_values<double>("propGetDouble", h, name, index, 1, value);
}
OfxStatus prop_get_int(OfxPropertySetHandle h, const char* name, int index, int* value) {
    return get_values<int>("propGetInt", h, name, index, 1, value);
}
// The N getters always read from index 0, so a count below the dimension reads only a prefix.
OfxStatus prop_get_pointer_n(OfxPropertySetHandle h, const char* name, int count, void** value) {
    return get_values<void*>("propGetPointerN", h, name, 0, count, value);
}
OfxStatus prop_get_string_n(OfxPropertySetHandle h, const char* name, int count, char** value) {
    return get_values<std::string>("propGetStringN", h, name, 0, count, value);
}
OfxStatus prop_get_double_n(OfxPropertySetHandle h, const char* name, int count, double* value) {
    return get_values<double>("propGetDoubleN", h, name, 0, count, value);
}
OfxStatus prop_get_int_n(OfxPropertySetHandle h, const char* name, int count, int* value) {
    return get_values<int>("propGetIntN", h, name, 0, count, value);
}
// Leaves the property's values as they are and only reports whether the name exists, in any type.
OfxStatus prop_reset(OfxPropertySetHandle h, const char* name) {
    if (suite_call("propReset", [&] { return detail(name, 0); })) {
        return kOfxStatErrUnknown;
    }
    PropertySet* set = set_of(h);
    if (set == nullptr || name == nullptr) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard<std::mutex> lock(set->mutex);
    return set->props.count(name) != 0 ? kOfxStatOK : kOfxStatErrUnknown;
}
OfxStatus prop_get_dimension(OfxPropertySetHandle h, const char* name, int* count) {
    if (suite_call("propGetDimension", [&] { return detail(name, 0); })) {
        return kOfxStatErrUnknown;
    }
    PropertySet* set = set_of(h);
    if (set == nullptr || name == nullptr || count == nullptr) {
        return kOfxStatErrBadHandle;
    }
    std::lock_guard<std::mutex> lock(set->mutex);
    const auto it = set->props.find(name);
    if (it == set->props.end()) {
        return kOfxStatErrUnknown;
    }
    *count = it->second.dimension();
    return kOfxStatOK;
}

// The initialisation is positional, so the functions must stay in the member order of
// OfxPropertySuiteV1.
const OfxPropertySuiteV1 kSuite = {
    prop_set_pointer,  prop_set_string,   prop_set_double,    prop_set_int,      prop_set_pointer_n,
    prop_set_string_n, prop_set_double_n, prop_set_int_n,     prop_get_pointer,  prop_get_string,
    prop_get_double,   prop_get_int,      prop_get_pointer_n, prop_get_string_n, prop_get_double_n,
    prop_get_int_n,    prop_reset,        prop_get_dimension};

} // namespace

// Counts the vector that matches the type. kPointer, and any value outside the four cases, count
// the pointers.
int Property::dimension() const {
    switch (type) {
    case PropType::kInt:
        return static_cast<int>(ints.size());
    case PropType::kDouble:
        return static_cast<int>(doubles.size());
    case PropType::kString:
        return static_cast<int>(strings.size());
    case PropType::kPointer:
        break;
    }
    return static_cast<int>(pointers.size());
}

namespace {

// The host's own writes and reads, which define a property whatever the set.
template <typename T>
void define(PropertySet& set, const std::string& name, std::vector<T> values) {
    std::lock_guard<std::mutex> lock(set.mutex);
    // props[name] creates the entry if it is absent. Assigning a fresh Property then clears the
    // values of every type, so redefining a name with another type leaves no stale values. Unlike
    // writable, this ignores whether the set is open.
    Property& p = set.props[name];
    p = Property{};
    p.type = type_of<T>();
    values_of<T>(p) = std::move(values);
}

// Null where the set has no such property of type T.
template <typename T> const std::vector<T>* find(const PropertySet& set, const std::string& name) {
    // Reads props directly, so the caller takes the set's lock before calling and uses the result
    // while still holding it.
    const auto it = set.props.find(name);
    return it == set.props.end() || it->second.type != type_of<T>() ? nullptr
                                                                    : &values_of<T>(it->second);
}

template <typename T>
T value_or(const PropertySet& set, const std::string& name, int index, T fallback) {
    std::lock_guard<std::mutex> lock(set.mutex);
    const std::vector<T>* values = find<T>(set, name);
    // The fallback covers a missing name, a property of another type and an index out of range,
    // such as index 1 of a one-value property.
    if (values == nullptr || index < 0 || static_cast<std::size_t>(index) >= values->size()) {
        return fallback;
    }
    return (*values)[static_cast<std::size_t>(index)];
}

} // namespace

void PropertySet::set_int(const std::string& name, std::vector<int> values) {
    define(*this, name, std::move(values));
}
void PropertySet::set_double(const std::string& name, std::vector<double> values) {
    define(*this, name, std::move(values));
}
void PropertySet::set_string(const std::string& name, std::vector<std::string> values) {
    define(*this, name, std::move(values));
}
void PropertySet::set_pointer(const std::string& name, std::vector<void*> values) {
    define(*this, name, std::move(values));
}

int PropertySet::get_int(const std::string& name, int index, int fallback) const {
    return value_or(*this, name, index, fallback);
}
double PropertySet::get_double(const std::string& name, int index, double fallback) const {
    return value_or(*this, name, index, fallback);
}
std::string PropertySet::get_string(const std::string& name, int index,
                                    const std::string& fallback) const {
    // Returns a copy made under the lock.
    return value_or(*this, name, index, fallback);
}
std::vector<std::string> PropertySet::get_strings(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    const std::vector<std::string>* values = find<std::string>(*this, name);
    // A missing name or a non-string property gives an empty vector, the same result as a defined
    // string property with no values.
    return values != nullptr ? *values : std::vector<std::string>{};
}
bool PropertySet::has(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex);
    // True for a property of any type, including one with no values.
    return props.count(name) != 0;
}

// The table is a namespace-scope constant, so the returned pointer stays valid for the whole
// program.
const OfxPropertySuiteV1* property_suite() {
    return &kSuite;
}

} // namespace pointillo::ofxhost
