// A file outside the data-access layer that includes an engine unit's header. It must not
// compile: the layer_privacy test builds it and expects the build to stop with the layer's
// message.
#include "db/engine/Engine.h"

int main()
{
    return 0;
}
