// SES (the classic API) as the console shows it: the region's identities,
// configuration sets and templates, and the requests of their actions. The
// three lists are read from the first answer only.
import {
  CreateConfigurationSetCommand,
  CreateTemplateCommand,
  DeleteConfigurationSetCommand,
  DeleteIdentityCommand,
  DeleteTemplateCommand,
  ListConfigurationSetsCommand,
  ListIdentitiesCommand,
  ListTemplatesCommand,
  SendEmailCommand,
  VerifyEmailIdentityCommand,
  type SendEmailCommandInput,
  type SESClient,
  type Template
} from '@aws-sdk/client-ses';

export interface NamedRow {
  name: string;
}

export interface TemplateRow {
  name: string;
  /** The creation time, kept as a date so the column sorts by time; `localDateTime` shows it. */
  created?: Date;
}

/** The pages of the console, in the order its links show them. */
export const SES_PAGES = [
  { href: '/ses', label: 'Identities' },
  { href: '/ses/configuration-sets', label: 'Configuration Sets' },
  { href: '/ses/templates', label: 'Templates' }
] as const;

/**
 * The options of every action of the console: the blue line keeps its last
 * message until the next success replaces it (also over a failure), and the
 * red banner goes when a list loads.
 */
export const KEEP_LINE = { keepBanners: true } as const;

export const TEST_SUBJECT = 'SES Test Email';
export const TEST_BODY = 'This is a test email sent from the Pellmoran for AWS application.';

export async function listIdentities(ses: SESClient): Promise<NamedRow[]> {
  const answer = await ses.send(new ListIdentitiesCommand({}));
  return (answer.Identities ?? []).map((name) => ({ name }));
}

export async function verifyEmailIdentity(ses: SESClient, address: string): Promise<void> {
  await ses.send(new VerifyEmailIdentityCommand({ EmailAddress: address }));
}

export async function deleteIdentity(ses: SESClient, identity: string): Promise<void> {
  await ses.send(new DeleteIdentityCommand({ Identity: identity }));
}

/** One recipient, a subject and a plain-text body. */
export function testEmailInput(sender: string, recipient: string, subject: string, body: string): SendEmailCommandInput {
  return {
    Source: sender,
    Destination: { ToAddresses: [recipient] },
    Message: { Subject: { Data: subject }, Body: { Text: { Data: body } } }
  };
}

export async function sendTestEmail(ses: SESClient, sender: string, recipient: string, subject: string, body: string): Promise<void> {
  await ses.send(new SendEmailCommand(testEmailInput(sender, recipient, subject, body)));
}

export async function listConfigurationSets(ses: SESClient): Promise<NamedRow[]> {
  const answer = await ses.send(new ListConfigurationSetsCommand({}));
  return (answer.ConfigurationSets ?? []).map((s) => ({ name: s.Name ?? '' }));
}

export async function createConfigurationSet(ses: SESClient, name: string): Promise<void> {
  await ses.send(new CreateConfigurationSetCommand({ ConfigurationSet: { Name: name } }));
}

export async function deleteConfigurationSet(ses: SESClient, name: string): Promise<void> {
  await ses.send(new DeleteConfigurationSetCommand({ ConfigurationSetName: name }));
}

/** A date as local date and time text, "-" without one. */
export const localDateTime = (d: unknown): string => (d instanceof Date && !Number.isNaN(d.getTime()) ? d.toLocaleString() : '-');

export async function listTemplates(ses: SESClient): Promise<TemplateRow[]> {
  const answer = await ses.send(new ListTemplatesCommand({}));
  return (answer.TemplatesMetadata ?? []).map((t) => ({ name: t.Name ?? '', created: t.CreatedTimestamp }));
}

export interface TemplateForm {
  name: string;
  subject: string;
  text: string;
  html: string;
}

export const emptyTemplateForm = (): TemplateForm => ({ name: '', subject: '', text: '', html: '' });

/** Every part is sent, the empty ones as empty texts. */
export function templateInput(form: TemplateForm): Template {
  return { TemplateName: form.name, SubjectPart: form.subject, TextPart: form.text, HtmlPart: form.html };
}

export async function createTemplate(ses: SESClient, form: TemplateForm): Promise<void> {
  await ses.send(new CreateTemplateCommand({ Template: templateInput(form) }));
}

export async function deleteTemplate(ses: SESClient, name: string): Promise<void> {
  await ses.send(new DeleteTemplateCommand({ TemplateName: name }));
}
