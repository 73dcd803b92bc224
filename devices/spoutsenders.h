#pragma once

#include <QVariantList>

// {"name", "id": "spout://" + name} per registered Spout sender, in the SDK's order.
QVariantList listSpoutSenders();
