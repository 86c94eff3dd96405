// SPDX-License-Identifier: MIT
#pragma once
#include <string>

namespace varnolet {

// The eight text boxes bound to the data control, as the store sees them. The window
// implements this; the store never touches a widget itself. Texts are UTF-8.
class BoundControls {
  public:
    virtual ~BoundControls() = default;

    // Shows a value in box `index` and marks the box as not edited by the user.
    virtual void showField(int index, const std::string& text) = 0;
    // The box's text as it stands, unsaved typing included.
    [[nodiscard]] virtual std::string fieldText(int index) const = 0;
    // Whether the user changed the box since the last showField.
    [[nodiscard]] virtual bool fieldEdited(int index) const = 0;

  protected:
    BoundControls() = default;
    BoundControls(const BoundControls&) = default;
    BoundControls& operator=(const BoundControls&) = default;
};

}  // namespace varnolet
