#pragma once
// "Open Picture", "Open Multipage Image", "Open Kodak Multipage", "Save as
// Multipage Image", and the image window on a double click in the data list.
namespace vortalis {

class MainWindow;

void InstallImageCommands(MainWindow& main);

}  // namespace vortalis
