// Named stand-ins for the platform's objects, handed out as opaque pointers,
// that know whether their owner has released them: the recording fakes use
// them to tell what a call sequence leaves behind.
#pragma once

#include <deque>
#include <string>
#include <vector>

namespace vantrel::platform::macos::testing {

class ObjectTable {
public:
    struct Object {
        std::string name;
        bool owned = false;  // made by a create, copy or alloc call: released exactly once
        bool released = false;
    };

    void* make(std::string name, bool owned) {
        objects_.push_back({std::move(name), owned, false});
        return &objects_.back();
    }
    static Object& of(const void* id) { return *static_cast<Object*>(const_cast<void*>(id)); }
    static std::string name(const void* id) { return id ? of(id).name : "nil"; }

    // Releases id once; a second release or one of an object not owned is a fault.
    void release(const void* id) {
        if (!id) {
            faults.push_back("release of nil");
            return;
        }
        Object& o = of(id);
        if (!o.owned || o.released) faults.push_back("extra release of " + o.name);
        o.released = true;
    }
    // An object that a failing init consumed.
    static void consume(const void* id) {
        if (id) of(id).released = true;
    }
    void check_usable(const void* id, const std::string& call) {
        if (id && of(id).released) faults.push_back(call + " on released " + of(id).name);
    }

    std::vector<std::string> live() const {
        std::vector<std::string> names;
        for (const auto& o : objects_)
            if (o.owned && !o.released) names.push_back(o.name);
        return names;
    }

    std::vector<std::string> faults;

private:
    std::deque<Object> objects_;  // stable addresses
};

}  // namespace vantrel::platform::macos::testing
