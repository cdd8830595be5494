#pragma once

// Puts the platform's modal message box behind MessageDialog, with the application title as
// caption.
void InstallMessageBoxHandler();
