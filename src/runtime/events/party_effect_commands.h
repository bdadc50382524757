#pragma once
// Commands that hand their arguments to other parts: a web page or download (260), the
// party (270), the screen shake (280), the map scroll (281) and effects (290).

// Installs the handlers of codes 260, 270, 280, 281 and 290.
void InstallPartyEffectCommands();
