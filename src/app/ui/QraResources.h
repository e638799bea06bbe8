// The program's Qt resources (pictures, the information document) live in
// the static ui library, whose registration object the linker drops unless
// something calls it: call this before the first ":/" path is used.
#pragma once

void InitQraResources();
