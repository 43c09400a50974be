#pragma once

#include "protocol/panel.h"

#include <QByteArray>

#include <array>
#include <cstdint>

// The panel as the protocol sees it, unit 0 only, with what was done to it.
class RecordingPanel : public orvix9::Panel
{
public:
    enum Colour { Default, Red, Black };

    bool HoldsUnit(int unit) const override { return unit == 0; }
    void SetInput(int unit, int k, bool active) override
    {
        ++setInputCalls;
        if (unit == 0)
            inputs[k - 1] = active ? Red : Black;
    }
    bool IsChecked(orvix9::CheckBox box, int unit) const override
    {
        return unit == 0 && checked[static_cast<int>(box)];
    }

    // "R" for red, "b" for black, "." for untouched, input 1 first.
    QByteArray inputColours() const
    {
        QByteArray text;
        for (Colour c : inputs)
            text += c == Red ? 'R' : c == Black ? 'b' : '.';
        return text;
    }

    // Index 0 is "None", 1 to 8 the outputs.
    std::array<bool, 9> checked{};
    std::array<Colour, 8> inputs{};
    int setInputCalls = 0;
};
