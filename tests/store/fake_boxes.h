// SPDX-License-Identifier: MIT
#pragma once
// Eight boxes without a window: what the data control shows and what a user typed.
#include <array>
#include <string>

#include "contact/contact_table.h"
#include "store/bound_controls.h"

namespace varnolet::testing {

class FakeBoxes : public BoundControls {
  public:
    void showField(int index, const std::string& text) override {
        texts[static_cast<std::size_t>(index)] = text;
        edited[static_cast<std::size_t>(index)] = false;
        ++shows;
    }
    [[nodiscard]] std::string fieldText(int index) const override {
        return texts[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] bool fieldEdited(int index) const override {
        return edited[static_cast<std::size_t>(index)];
    }
    void type(int index, const std::string& text) {
        texts[static_cast<std::size_t>(index)] = text;
        edited[static_cast<std::size_t>(index)] = true;
    }

    std::array<std::string, kFieldCount> texts;
    std::array<bool, kFieldCount> edited{};
    int shows = 0;
};

}  // namespace varnolet::testing
