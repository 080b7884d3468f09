#include "RequestParams.h"

namespace qv {

namespace {

nlohmann::json SecurityObject(const QV_Security& s) {
    return nlohmann::json{{"code", s.code}, {"dataType", static_cast<std::int32_t>(s.dataType)}};
}

}  // namespace

void Params::Fail(const std::string& argument, const char* what) {
    if (!error_.empty()) return;
    error_ = member_ + ": argument " + prefix_ + argument + " " + what;
}

Params& Params::Text(const char* key, const char* value) {
    if (value == nullptr) {
        Fail(key, "is a null pointer");
        json_[key] = nullptr;
    } else {
        json_[key] = value;
    }
    return *this;
}

Params& Params::Int(const char* key, long long value) {
    json_[key] = value;
    return *this;
}

Params& Params::Security(const char* key, const QV_Security& security) {
    if (security.code == nullptr) {
        Fail(std::string(key) + ".code", "is a null pointer");
        json_[key] = nullptr;
    } else {
        json_[key] = SecurityObject(security);
    }
    return *this;
}

Params& Params::SecurityList(const char* key, int count, const QV_Security* items) {
    nlohmann::json list;  // null unless something is appended
    if (count > 0 && items == nullptr) {
        Fail(key, "is a null pointer with a positive count");
    } else {
        for (int i = 0; i < count; ++i) {
            if (items[i].code == nullptr) {
                Fail(std::string(key) + "[" + std::to_string(i) + "].code", "is a null pointer");
                break;
            }
            list.push_back(SecurityObject(items[i]));
        }
    }
    json_[key] = std::move(list);
    return *this;
}

Params& Params::TextList(const char* key, int count, const char* const* items) {
    nlohmann::json list;
    if (count > 0 && items == nullptr) {
        Fail(key, "is a null pointer with a positive count");
    } else {
        for (int i = 0; i < count; ++i) {
            if (items[i] == nullptr) {
                Fail(std::string(key) + "[" + std::to_string(i) + "]", "is a null pointer");
                break;
            }
            list.push_back(items[i]);
        }
    }
    json_[key] = std::move(list);
    return *this;
}

}  // namespace qv
