#include <cstdio>

int main()
{
    std::puts("tarvolo-merge " TARVOLO_VERSION);
    return 0;
}
