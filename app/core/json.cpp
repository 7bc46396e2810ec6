#include "core/json.h"

#include <set>
#include <vector>

namespace velaron {

namespace {

std::string joinedPath(const std::string& path, const std::string& key) {
    return path.empty() ? key : path + "." + key;
}

// Only the objects keep their keys, and a path is made only for a member found twice: a document nested a
// hundred thousand levels deep costs little more than its levels.
class MemberWatch {
public:
    explicit MemberWatch(const std::string& documentName) : documentName_(documentName) {}

    bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
        switch (event) {
        case Json::parse_event_t::object_start:
            objectLevels_.push_back(true);
            objects_.emplace_back();
            break;
        case Json::parse_event_t::array_start:
            objectLevels_.push_back(false);
            break;
        case Json::parse_event_t::object_end:
            objectLevels_.pop_back();
            objects_.pop_back();
            break;
        case Json::parse_event_t::array_end:
            objectLevels_.pop_back();
            break;
        case Json::parse_event_t::key: {
            Object& object = objects_.back();
            object.lastKey = parsed.get<std::string>();
            if (!object.keys.insert(object.lastKey).second)
                throw DuplicateMemberError(joinedPath(pathOfLast(), object.lastKey));
            break;
        }
        case Json::parse_event_t::value:
            break;
        }
        return true;
    }

private:
    struct Object {
        std::string lastKey;
        std::set<std::string> keys;
    };

    // The path of the innermost object, from the keys of the objects around it.
    std::string pathOfLast() const {
        std::string path = documentName_;
        std::size_t object = 0;
        for (std::size_t level = 0; level + 1 < objectLevels_.size(); ++level) {
            if (objectLevels_[level])
                path = joinedPath(path, objects_[object++].lastKey);
            else
                path += "[]";
        }
        return path;
    }

    const std::string& documentName_;
    std::vector<bool> objectLevels_;
    std::vector<Object> objects_;
};

} // namespace

DuplicateMemberError::DuplicateMemberError(std::string member)
    : std::runtime_error("\"" + member + "\" alanı iki kez yazılmış"), member_(std::move(member)) {}

Json parseJsonOnce(std::string_view text, const std::string& documentName) {
    MemberWatch watch(documentName);
    return Json::parse(text.begin(), text.end(), [&watch](int depth, Json::parse_event_t event, Json& parsed) {
        return watch(depth, event, parsed);
    });
}

std::string turkishTypeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "boş (null)";
    case Json::value_t::string:
        return "metin";
    case Json::value_t::boolean:
        return "mantıksal değer";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "tam sayı";
    case Json::value_t::number_float:
        return "ondalık sayı";
    case Json::value_t::array:
        return "liste";
    case Json::value_t::object:
        return "nesne";
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    // Binary and discarded values only come from other readers, never from JSON text.
    return "bilinmeyen";
}

} // namespace velaron
