// Holds nothing: a target that only carries a precompiled header.
