// SES, the classic query API, except sending (SendEmail and SendRawEmail go to
// aws-ses-v2-local): identities with VerifyEmailIdentity, VerifyDomainIdentity
// and DeleteIdentity; configuration sets; templates. The lists answer whole.
// Seed: { identities: ['a@example.com', 'example.com'], configurationSets: ['name'],
//   templates: [{ TemplateName, SubjectPart?, TextPart?, HtmlPart?, CreatedTimestamp? }],
//   refuse: { Action: { code, message, status? } } }   (the next calls of Action fail)
import crypto from 'node:crypto';
import { AwsError } from '../protocols.js';

const EMAIL = /^[^@\s]+@[^@\s]+\.[^@\s]+$/;
const NAME = /^[A-Za-z0-9_-]{1,64}$/;

function refused(ctx, action) {
  const r = ctx.state.refuse[action];
  if (r) throw new AwsError(r.code, r.message, { status: r.status ?? 400 });
}

function checkName(value, what) {
  if (!value) throw new AwsError('ValidationError', `1 validation error detected: Value null at '${what}' failed to satisfy constraint: Member must not be null`);
  if (!NAME.test(value)) throw new AwsError('InvalidParameterValue', `${what} must contain only alphanumeric characters, underscores and dashes, and be at most 64 characters long.`);
}

export default {
  name: 'ses',
  hosts: [/^email\.[a-z0-9-]+\.amazonaws\.com$/],
  protocol: 'query',
  xmlns: 'http://ses.amazonaws.com/doc/2010-12-01/',
  initialState: () => ({ identities: [], configurationSets: [], templates: [], refuse: {} }),
  seed(state, data) {
    for (const id of data.identities ?? []) if (!state.identities.includes(id)) state.identities.push(id);
    state.configurationSets.push(...(data.configurationSets ?? []));
    state.templates.push(...(data.templates ?? []).map((t) => ({ CreatedTimestamp: new Date().toISOString(), ...t })));
    Object.assign(state.refuse, data.refuse ?? {});
  },
  actions: {
    ListIdentities(input, ctx) {
      refused(ctx, 'ListIdentities');
      const type = input.IdentityType;
      const list = ctx.state.identities.filter((i) => !type || (type === 'EmailAddress') === i.includes('@'));
      return { Identities: list };
    },
    VerifyEmailIdentity(input, ctx) {
      refused(ctx, 'VerifyEmailIdentity');
      const address = input.EmailAddress ?? '';
      if (!EMAIL.test(address)) throw new AwsError('InvalidParameterValue', `Invalid email address<${address}>.`);
      if (!ctx.state.identities.includes(address)) ctx.state.identities.push(address);
      return {};
    },
    VerifyDomainIdentity(input, ctx) {
      refused(ctx, 'VerifyDomainIdentity');
      const domain = input.Domain ?? '';
      if (!domain || domain.includes('@')) throw new AwsError('InvalidParameterValue', `Invalid domain name <${domain}>.`);
      if (!ctx.state.identities.includes(domain)) ctx.state.identities.push(domain);
      return { VerificationToken: crypto.randomBytes(32).toString('base64') };
    },
    DeleteIdentity(input, ctx) {
      refused(ctx, 'DeleteIdentity');
      // SES answers success for an identity it does not know.
      ctx.state.identities = ctx.state.identities.filter((i) => i !== input.Identity);
      return {};
    },
    ListConfigurationSets(input, ctx) {
      refused(ctx, 'ListConfigurationSets');
      return { ConfigurationSets: ctx.state.configurationSets.map((Name) => ({ Name })) };
    },
    CreateConfigurationSet(input, ctx) {
      refused(ctx, 'CreateConfigurationSet');
      const name = input.ConfigurationSet?.Name;
      checkName(name, 'configurationSet.name');
      if (ctx.state.configurationSets.includes(name)) throw new AwsError('ConfigurationSetAlreadyExists', `Configuration set <${name}> already exists.`);
      ctx.state.configurationSets.push(name);
      return {};
    },
    DeleteConfigurationSet(input, ctx) {
      refused(ctx, 'DeleteConfigurationSet');
      const name = input.ConfigurationSetName;
      if (!ctx.state.configurationSets.includes(name)) throw new AwsError('ConfigurationSetDoesNotExist', `Configuration set <${name}> does not exist.`);
      ctx.state.configurationSets = ctx.state.configurationSets.filter((n) => n !== name);
      return {};
    },
    ListTemplates(input, ctx) {
      refused(ctx, 'ListTemplates');
      return { TemplatesMetadata: ctx.state.templates.map((t) => ({ Name: t.TemplateName, CreatedTimestamp: new Date(t.CreatedTimestamp) })) };
    },
    GetTemplate(input, ctx) {
      const t = ctx.state.templates.find((x) => x.TemplateName === input.TemplateName);
      if (!t) throw new AwsError('TemplateDoesNotExist', `Template ${input.TemplateName} does not exist.`);
      const { CreatedTimestamp, ...template } = t;
      return { Template: template };
    },
    CreateTemplate(input, ctx) {
      refused(ctx, 'CreateTemplate');
      const t = input.Template ?? {};
      checkName(t.TemplateName, 'template.templateName');
      if (ctx.state.templates.some((x) => x.TemplateName === t.TemplateName)) throw new AwsError('AlreadyExists', `Template ${t.TemplateName} already exists.`);
      // Parts sent as empty texts are kept as such: the state shows what the page sent.
      ctx.state.templates.push({
        TemplateName: t.TemplateName, SubjectPart: t.SubjectPart, TextPart: t.TextPart, HtmlPart: t.HtmlPart, CreatedTimestamp: new Date().toISOString(),
      });
      return {};
    },
    DeleteTemplate(input, ctx) {
      refused(ctx, 'DeleteTemplate');
      // Like SES: deleting a template that does not exist succeeds.
      ctx.state.templates = ctx.state.templates.filter((x) => x.TemplateName !== input.TemplateName);
      return {};
    },
  },
};
