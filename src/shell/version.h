#pragma once
// The program's own file version, read from the version record built into it.
#include <QString>
#include <cstdint>
#include <span>

namespace vertulan {

// The bytes of the running program's version record.
std::span<const std::uint8_t> programVersionRecord();

// n = 0: the whole file version text ("1.2.2.2"); n >= 1: its n-th
// dot-separated part. Empty when the record has no translation entry.
QString asGet_Version_Part(int n);

// "Вертулан v." followed by the whole file version.
QString programCaption();

}  // namespace vertulan
