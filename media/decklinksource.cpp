#include "media/decklinksource.h"

#include <atomic>

namespace {

constexpr int kCards = 8;
std::atomic<int> g_inputsOnCard[kCards];

} // namespace

DeckLinkSource::DeckLinkSource(int cardIndex)
    : LiveInputSource(QStringLiteral("decklink"), QString::number(cardIndex), Uyvy)
    , m_cardIndex(cardIndex)
{
    if (m_cardIndex >= 0 && m_cardIndex < kCards)
        g_inputsOnCard[m_cardIndex].fetch_add(1);
}

DeckLinkSource::~DeckLinkSource()
{
    if (m_cardIndex >= 0 && m_cardIndex < kCards)
        g_inputsOnCard[m_cardIndex].fetch_sub(1);
}

bool DeckLinkSource::inputInUse(int cardIndex)
{
    return cardIndex >= 0 && cardIndex < kCards && g_inputsOnCard[cardIndex].load() > 0;
}

void DeckLinkSource::setActive(bool active)
{
    storeActive(active);
}

void DeckLinkSource::setEnabled(bool enabled)
{
    storeEnabled(enabled);
}

bool DeckLinkSource::isEnabled()
{
    return deviceOpen();
}

int64_t DeckLinkSource::lastArrivalTime()
{
    return arrivalNs();
}

QString DeckLinkSource::modeText()
{
    return deviceModeText();
}

