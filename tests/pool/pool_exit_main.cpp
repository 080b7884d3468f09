#include <QVApi/QVApi.h>

// Every QVApi owns an HTTP client with four pool workers; each destruction
// returns while its retired workers may still be ending their threads.
int main() {
    for (int i = 0; i < 20; ++i) {
        QVApi api;
        api.Init("127.0.0.1", 1, 1);
    }
    QVApi last;
    last.Init("127.0.0.1", 1, 1);
    return 0;
}
