#!/usr/bin/env bash
# Writes the seed corpus of the fuzz target into fuzz/corpus.  Each seed is
# a sequence of calls in the decoder's format (see fuzz_exports.cpp): one
# code byte per call, then its arguments.  Codes: 00 Initialize (80 with a
# failing allocation number after it), 01 Delete, 02 SetInit, 03 SetZero,
# 04/05 SetValueU/V x y value, 06 RD, 07 SetView, 08 the getters,
# 09 SetInit1, 0a SetZero1, 0b/0c SetValueU1/V1 k value, 0d RD1,
# 0e SetLength, 0f set one record field, 10 a raw record of 184 bytes,
# 11 the thread count (then its byte), 12 a host extension (then its
# number: 00 version, 01 size, 02 byte count w h, 03 reseed with 4 bytes,
# 04/05 read/write the planar fields, 06/07 the line's, a write followed by
# 8 value bytes; c0/c1 a seeding shape on the grid/line, then the shape,
# size, wave, u and v), 13 the host's floating-point environment.
set -euo pipefail
out="$(dirname "$0")/corpus"
mkdir -p "$out"
seed() { printf "$2" > "$out/$1"; }

# The documented calling order on the default record.
seed typical '\x00\x02\x06\x07\x08\x09\x0d\x0e\x08\x01'
# Zeroing and edits next to the border (stale ghosts), a NaN, a subnormal.
seed edits '\x00\x03\x04\x02\x02\x02\x05\x04\x05\x18\x04\x06\x02\x12\x06\x07\x0a\x0b\x03\x04\x0c\x98\x18\x0d\x0e\x01'
# Calls outside the lifecycle and failing allocations.
seed lifecycle '\x01\x02\x06\x08\x07\x0e\x00\x00\x01\x01\x07\x0d\x80\x03\x08\x80\x14\x02\x00\x08'
# A host with unmasked exceptions, flush-to-zero, denormals-are-zero and
# rounding toward zero, and data that notices.
seed hostile_env '\x13\x3f\x00\x02\x04\x02\x02\x12\x06\x07\x0f\x01\x00\x06\x09\x0d\x0e\x13\x5d\x0d\x07\x01'
# Empty, one-cell and refused grid sizes.
seed sizes '\x0f\x02\xf0\x00\x0f\x02\x00\x00\x02\x03\x06\x07\x0f\x03\xf4\x00\x0f\x02\x01\x0f\x03\x01\x00\x02\x06\x07\x0f\x03\xf8\x00\x08'
# Threads on, changed on a live model, through Delete and Initialize, and
# odd counts.
seed threads '\x11\x04\x00\x02\x06\x07\x11\x00\x06\x07\x11\x03\x06\x01\x00\x02\x06\x11\xf1\x06\x07\x11\x01\x06\x11\x07\x0d\x0e\x01'
# Odd settings: dx = 0, a zero scale, a NaN limit, extreme steps, wide
# seeding ranges, then a record of garbage bytes.
garbage=""
for i in $(seq 1 184); do garbage+="$(printf '\\x%02x' $(( (i * 7) % 256 )))"; done
seed odd_records '\x0f\x01\x00\x0f\x0c\x00\x0f\x09\x18\x0f\x04\xf9\x00\x02\x06\x07\x0e\x0f\x04\xfb\x0f\x0d\xf1\x06\x0f\x16\xf0\x09\x0d\x0e\x10'"$garbage"'\x00\x02\x06\x07\x09\x0d\x0e'
# Tall narrow grids: 3 x 4100 stepped 6 iterations (more than one pass
# takes at that height), and 2 x 1027 rendered (a band of 1024 rows and a
# short one).
seed tall_step '\x0f\x02\x03\x0f\x03\xef\x0f\x04\x07\x00\x02\x06\x07\x01'
seed tall_view '\x0f\x02\x02\x0f\x03\xe9\x00\x02\x07\x08\x01'
# The host extensions with a model and without one.
seed extensions '\x00\x02\x12\x00\x12\x01\x12\x02\x05\x07\x12\x03\x01\x02\x03\x04\x12\x04\x12\x05\x01\x02\x03\x85\x04\x90\x18\x19\x12\x06\x12\x37\x02\x03\x04\x05\x06\x07\x08\x09\x06\x0d\x01\x12\x04\x12\x07\x00\x00\x00\x00\x00\x00\x00\x00'
# The seeding shapes: a square and a band on the grid and on the line, a
# number that is no shape, and a shape without a model.
seed shapes '\x00\x02\x12\xc0\x01\x04\x00\x0c\x0d\x12\xc0\x02\x03\x05\x0c\x0d\x12\xc1\x02\x06\x00\x0c\x0d\x12\xc1\x01\x07\x00\x0c\x0d\x12\xc0\x03\x02\x00\x0c\x0d\x01\x12\xc0\x01\x02\x00\x0c\x0d'
