#pragma once

namespace orvix9 {

// The check boxes of one unit: "None", then the eight outputs.
enum class CheckBox {
    None = 0,
    Player1,
    Player2,
    Player3,
    Player4,
    Player5,
    Player6,
    Player7,
    Player8
};

inline CheckBox playerBox(int k) { return static_cast<CheckBox>(k); }

// What the protocol needs of the control panel. The window implements it; tests
// and tools use a recording one.
class Panel
{
public:
    virtual ~Panel() = default;

    // Whether the panel shows the controls of this unit index (0 to 5).
    virtual bool HoldsUnit(int unit) const = 0;
    // k = 1 to 8: red when active, black when not. Only for a held unit.
    virtual void SetInput(int unit, int k, bool active) = 0;
    // Only for a held unit.
    virtual bool IsChecked(CheckBox box, int unit) const = 0;
};

} // namespace orvix9
