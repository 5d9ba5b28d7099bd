// The document models of the knowledge base's other media: images,
// programs, presentations, 3-D scenes, audio and video.
//
//   YmGraphicModel  types 11, 17  the image converted for display (YmImage);
//                                 _attrib "width;height"; faxed through
//                                 "vxa2fax -m -o OUT FILE"; not printed or
//                                 mailed
//   YmExecModel     types 13, 14  runs the program (on the client's display
//                                 when the client is on another host) and
//                                 answers "Executing file: FILE\n"; not
//                                 printed, faxed or mailed
//   YmSlidraModel   types 10, 16  the presentation's bytes; printed and
//                                 faxed through "/usr/sbin/slidra -p FILE"
//   YmScenraModel   type 21       the scene's bytes; "/usr/sbin/scenview FILE"
//   YmAudioModel    type 19       no data: the client plays the file itself
//   YmVideoModel    type 20       no data
// The manager asks the scene, audio and video models for viewing only.
#ifndef YM_MEDIA_MODEL_H
#define YM_MEDIA_MODEL_H

#include "YmDocModel.h"

class YmGraphicModel : public YmDocModel {
  public:
    const char* className() const override { return "YmGraphicModel"; }
    // Converts the image for the model's type; false when the image cannot
    // be read or is refused as too large (_docBuffer then stays empty).
    YmBool readFile(YmStr fname) override;
    YmStr convertFax() override;
    YmBool print(const char*) override { return 0; }
    YmBool fax(const char* inbuf) override;
    YmBool email(const char*) override { return 0; }
};

class YmExecModel : public YmDocModel {
  public:
    const char* className() const override { return "YmExecModel"; }
    // Runs _fname (the argument is not used) and waits for it; false when it
    // cannot be started or exits with a status other than 0.
    YmBool readFile(YmStr fname) override;
    YmBool print(const char*) override { return 0; }
    YmBool fax(const char*) override { return 0; }
    YmBool email(const char*) override { return 0; }
    // The command readFile runs: the quoted file, after "env DISPLAY=CLIENT"
    // (quoted) when the client is on another host.
    std::string runCmd();
};

// A model whose document is sent as its file's bytes (presentations,
// scenes), read whole by Loader.
template <class Loader>
class YmWholeFileModel : public YmDocModel {
  public:
    YmBool readFile(YmStr fname) override;
    YmBool email(const char*) override { return 0; }
};

class YmSlidraModel : public YmWholeFileModel<class YmSlidra> {
  public:
    const char* className() const override { return "YmSlidraModel"; }
    YmStr filter() override;
};

class YmScenraModel : public YmWholeFileModel<class YmScenra> {
  public:
    const char* className() const override { return "YmScenraModel"; }
    YmStr filter() override;
};

class YmAudioModel : public YmDocModel {
  public:
    const char* className() const override { return "YmAudioModel"; }
    YmBool readFile(YmStr) override;
};

class YmVideoModel : public YmDocModel {
  public:
    const char* className() const override { return "YmVideoModel"; }
    YmBool readFile(YmStr) override;
};

#endif
