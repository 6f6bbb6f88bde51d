// The command shell: the first shell runs AUTOEXEC.BAT and the content.
#pragma once

// The start function Config::StartUp calls; returns when the first shell exits.
void SHELL_Init();
