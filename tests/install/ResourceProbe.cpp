// Prints the resource folder this program finds, for the install check to compare with
// where the install rules put the resources.
#include <iostream>

#include "ResourceFolder.h"

int main() {
    std::cout << ResourceFolder::path().string() << '\n';
    return 0;
}
