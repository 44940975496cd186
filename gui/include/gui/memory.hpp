// The per-window temporary memory: values that must survive from one frame to the next but
// belong to no program state, such as a tree view's open rows or the text being typed into an
// inline editor. Values are typed (std::any underneath) and keyed by an ImGui identifier.
//
// Use from inside a frame:
//     ImGuiID id = gui::memory_id("tabulet::typing");       // same key in every window position
//     auto& typing = gui::memory().get_or_insert<std::string>(id);
//     if (auto* open = gui::memory().get<bool>(ImGui::GetID("row"))) { ... }   // nullptr if absent
//     gui::memory().remove(id);
// A lookup with a different type than the stored value behaves as absent (get returns nullptr;
// get_or_insert replaces the value). The memory lives as long as the window (or test harness)
// and is never written to disk.
#pragma once

#include <imgui.h>

#include <any>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace gui {

class Memory {
  public:
    template <class T> T* get(ImGuiID id) {
        auto it = values_.find(id);
        return it == values_.end() ? nullptr : std::any_cast<T>(&it->second);
    }

    template <class T> T& get_or_insert(ImGuiID id, T initial = T{}) {
        if (T* value = get<T>(id)) {
            return *value;
        }
        auto& slot = values_[id];
        slot = std::move(initial);
        return *std::any_cast<T>(&slot);
    }

    template <class T> T& insert(ImGuiID id, T value) {
        auto& slot = values_[id];
        slot = std::move(value);
        return *std::any_cast<T>(&slot);
    }

    // Returns whether there was a value.
    bool remove(ImGuiID id) { return values_.erase(id) > 0; }
    bool contains(ImGuiID id) const { return values_.contains(id); }
    void clear() { values_.clear(); }
    std::size_t size() const { return values_.size(); }

  private:
    std::unordered_map<ImGuiID, std::any> values_;
};

// The memory of the window whose frame is being drawn (the current ImGui context's).
Memory& memory();

// A key that does not depend on the ImGui ID stack: the same text gives the same key anywhere.
ImGuiID memory_id(std::string_view name);

} // namespace gui
