// The objectives before their files are read: no objectives.
#include "game/c_Objectives.h"

c_Objectives objective;

void c_Objectives::LoadAll() {}
void c_Objectives::Init() {}
void c_Objectives::AddPrimary(const char* /*name*/) {}
void c_Objectives::Remove(const char* /*name*/) {}
