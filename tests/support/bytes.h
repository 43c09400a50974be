#pragma once

#include <QByteArray>

#include <initializer_list>

// Bytes as they go over the line, written as numbers: bytes({0x01, 0x05, 0x69}).
inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}
