// The world of the encoder card's back-end tests: tvmain's build of the library, attached as the program
// attaches it, driving a simulated card of the test's own through the card's registered DirectShow filters
// (found by the device enumerator, the I2C records going through their IKsPropertySet). The test sees the
// card's chips, its bus log and a clock of its own for the remote control's repeat rule.
#pragma once

#include "regsnapshot.h"
#include "tvcmd_testenv.h"

#include "card/cardmodel.h"
#include "card/carddevice.h"

#include <windows.h>

#include <string>
#include <vector>

namespace tunerhw_test
{

// The model section of the shipped card description file that describes the simulated card.
extern const char kSimulatedCardModel[];
// The shipped card description file (data/cardconfig.INI of the source tree).
std::string ShippedCardFile();

// A device on the bus that acknowledges everything, reads as a fixed byte and keeps nothing: chips the
// simulated card does not carry (TDA8425, TDA9850), so that their traffic shows whole in the bus log.
class AnsweringChip : public I2cChip
{
  public:
    AnsweringChip(BYTE address, BYTE answer) : address_(address), answer_(answer) {}
    const char* Name() const override { return "test chip"; }
    BYTE Address() const override { return address_; }
    bool WriteByte(BYTE) override { return true; }
    BYTE ReadByte() override { return answer_; }
    void SetAnswer(BYTE answer) { answer_ = answer; }

  private:
    BYTE address_;
    BYTE answer_;
};

class QlCardWorld : public LibWorld
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the card from scenario_ (tests change it first) and puts it behind the registered filters.
    void StartCard();
    // Writes the card key of the shipped description (or of another model section of a file).
    void WriteCardKey(const std::string& file = ShippedCardFile(), const char* model = kSimulatedCardModel);
    // A card-key value changed after it was written.
    void SetCardValue(const char* name, DWORD value);
    void SetCardText(const char* name, const char* text);
    // TVP_LOAD_DRIVER of the encoder card; the bus log mark is taken after it.
    int Load();

    CardModel& Card() { return *card_; }
    // The bus transfers since the last mark, as "42 W 0A 80 ok" (no time).
    std::vector<std::string> Bus();
    void Mark();
    // Only the transfers with the device at this address.
    std::vector<std::string> BusAt(BYTE address);
    // The live objects of the filter module (filters, pins' enumerators, pages).
    LONG LiveObjects();

  public:
    // The millisecond clock the back-end's remote repeat rule sees.
    static DWORD tick_;

  protected:
    // The driver's and the card's keys, kept as they were.
    RegKeySnapshot qltv_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\QLTV"};
    RegKeySnapshot tv1_{HKEY_LOCAL_MACHINE, "Software\\Morvane\\TV1"};
    RegKeySnapshot kestral_{HKEY_LOCAL_MACHINE, "Software\\KESTRAL"};
    RegKeySnapshot quarLon_{HKEY_LOCAL_MACHINE, "Software\\Quar Lon"};
    RegKeySnapshot quarlon_{HKEY_LOCAL_MACHINE, "Software\\Quarlon"};

    CARD_SCENARIO scenario_;
    std::vector<AnsweringChip*> extraChips_; // attached at StartCard
    CardManualClock clock_{true};
    CardModel* card_ = nullptr;
    IQlDevice* device_ = nullptr;
    HMODULE module_ = nullptr;
    DWORD mark_ = 0;
    HRESULT com_ = E_FAIL;
};

// Values of the driver's registry keys.
DWORD DriverValue(const char* key, const char* name, DWORD missing = 0xDEAD);

} // namespace tunerhw_test
