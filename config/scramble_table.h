// The substitution tables of scrambled profiles. Platform-free.
//
// These tables are part of the stored file format: a scrambled file can only be read with
// the tables it was written with, so their entries must never change.
#ifndef AUSRVC_CONFIG_SCRAMBLE_TABLE_H
#define AUSRVC_CONFIG_SCRAMBLE_TABLE_H

namespace ausrvc {

// Plain byte -> stored byte. A permutation: control bytes and printable ASCII that is
// neither a letter nor a digit map to themselves (so the profile syntax survives); the 62
// letters and digits are permuted among themselves, each leaving its class (a digit is
// stored as a letter, a letter as a digit or a letter of the other case), the two cases
// of one letter never landing on the two cases of one letter, and no two digits landing
// on the two cases of one letter (names are matched without regard to case, so numbered
// names would collide); 0x80-0xFF are permuted among themselves.
extern const unsigned char EncodeTable[256];

// Stored byte -> plain byte: the inverse of EncodeTable.
extern const unsigned char DecodeTable[256];

}  // namespace ausrvc

#endif
