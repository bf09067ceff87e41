// Runs before each test file, ahead of the SDK. In tests the SDK's core comes
// from its Node build, which the build's plugin (vite.config.ts) does not
// reach: its XML parser is bundled inside @aws-sdk/xml-builder, and its XML
// deserializer inside @aws-sdk/core's protocols. Here the parser's export is
// set to the page's reader before the protocols take it, and the
// deserializer's class gets the page's planned reading, so that every
// client's answers in the tests are read as the page reads them.
import { createRequire } from 'node:module';
import { parseXML } from '../aws/xmlReader';
import { installXmlShapeReading } from '../aws/xmlShapes';

const require = createRequire(import.meta.url);
const protocolsPath = require.resolve('@aws-sdk/core/protocols');
const builder = createRequire(protocolsPath)('@aws-sdk/xml-builder') as { parseXML: unknown; __pageReader__?: true };
if (!builder.__pageReader__) {
  if (require.cache[protocolsPath]) throw new Error('xmlReading: the SDK was loaded before this setup file ran');
  builder.parseXML = parseXML;
  builder.__pageReader__ = true;
}
installXmlShapeReading((require(protocolsPath) as typeof import('@aws-sdk/core/protocols')).XmlShapeDeserializer);
