// The model source: a readable description of a 3DI model, compiled into the file the
// game reads. Two forms share the compiler:
//
// The authored form (content/models/*.txt) describes a model as a modeller would: its
// textures and materials by field name, named points, and one to four levels of detail
// made of mesh groups (one node each: pivot, parent, spin, turning by an animation
// channel, scaling, facing the camera) holding shapes (box, cylinder, cone, sphere,
// lathe, disc, quad) and OBJ-like v / vt / vn / f lines. Collision triangles, parts and
// extents come from level 0; hulls, mirrors and projectors are stated; a skinned model
// (mesh S) blends each group's vertices toward another bone; tangents come from the
// texture coordinates. See content/models/README.txt for the statements.
//
// The raw form (first line "3di raw") states every record of the file as stored; it is
// what `model dump` writes, so a dump compiles back to the same bytes. Bytes the game's
// reader sets itself (a plain group's has-ordinary and has-shader bytes, a light block
// older than 0x100) are written as stated, and the reader replaces them.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

struct ModelSourceInfo {
    int levels = 0;
    int groups = 0;     // of level 0
    int vertices = 0;   // of every level
    int triangles = 0;  // drawn, of every level
    int parts = 0, hulls = 0, points = 0, textures = 0;
    std::vector<std::string> textureNames;  // the texture files the model names
};

// Compiles the text (named for messages) into a 3DI image; false with a message
// "NAME:LINE: what" in *error.
bool modelsrc_Compile(const std::string& text, const std::string& name, std::vector<u8>* image, std::string* error,
                      ModelSourceInfo* info = nullptr);

// True when the text is in the raw form (its first line with words starts "3di raw",
// after blank and comment lines).
bool modelsrc_IsRaw(const std::string& text);
