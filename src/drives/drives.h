// The drive layer behind DOS: the drive table and disk swapping.
#pragma once

class Section;

void DRIVES_Init(Section* section);
