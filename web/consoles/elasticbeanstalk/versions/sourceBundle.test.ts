import { describe, expect, it } from 'vitest';
import { attachmentDisposition, webViewDownload } from './sourceBundle';

describe('the source bundle download', () => {
  it.each([
    ['v7.zip', `attachment; filename="v7.zip"; filename*=UTF-8''v7.zip`],
    ['release "final".zip', `attachment; filename="release _final_.zip"; filename*=UTF-8''release%20%22final%22.zip`],
    ["app (1)'s.zip", `attachment; filename="app (1)'s.zip"; filename*=UTF-8''app%20%281%29%27s.zip`],
    ['Übersicht.zip', `attachment; filename="_bersicht.zip"; filename*=UTF-8''%C3%9Cbersicht.zip`]
  ])('answers %s as an attachment of that name', (name, disposition) => expect(attachmentDisposition(name)).toBe(disposition));

  it('keeps one hidden frame per page, the one of the latest download', () => {
    webViewDownload('https://b.s3.us-east-1.amazonaws.com/one');
    webViewDownload('https://b.s3.us-east-1.amazonaws.com/two');
    const frames = [...document.querySelectorAll<HTMLIFrameElement>('iframe[data-bundle-download]')];
    expect(frames.map((f) => [f.src, f.hidden])).toEqual([['https://b.s3.us-east-1.amazonaws.com/two', true]]);
  });
});
